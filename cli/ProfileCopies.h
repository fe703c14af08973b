// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CLI_PROFILECOPIES_H
#define CORVINEL_CLI_PROFILECOPIES_H

// OpenVPN GUI's "Import file..." copies a profile into its own config folder
// and connects with that copy. A renewal of the profile renews such copies
// too: the profiles in OpenVPN GUI's folders that hold the profile's old
// certificate.

#include "core/Renewal.h"

#include <QString>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace corvinel {

// Where OpenVPN GUI reads profiles from, with their sub-folders, and the
// extension of the files it reads there.
struct OpenVpnGuiFolders {
    std::vector<QString> folders;
    QString extension = QStringLiteral("ovpn");
};

// This user's: "%USERPROFILE%\OpenVPN\config" and the folder the setting
// config_dir under HKEY_CURRENT_USER\Software\OpenVPN-GUI names, with
// config_ext's extension (ProfileCopyFoldersOpenVpnGui.cpp). OpenVPN GUI runs
// on Windows only: elsewhere there are none.
OpenVpnGuiFolders OpenVpnGuiConfigFolders();

struct ProfileCopiesContext {
    OpenVpnGuiFolders where;
    std::ostream& out;
    std::ostream& err;
    bool verbose = false;
};

// The copies a profile's renewal renews too, found, locked and checked
// before the service is asked, as the profile itself is: every file in the
// folders whose <cert> block holds the certificate the profile holds
// (oldCertificateBlock), the profile itself (profilePath, in the system's
// spelling) aside. Verbose says on err where it looked.
class ProfileCopies {
public:
    ProfileCopies(const ProfileCopiesContext& context, const std::string& oldCertificateBlock,
                  const std::string& profilePath);
    ~ProfileCopies();
    ProfileCopies(const ProfileCopies&) = delete;
    ProfileCopies& operator=(const ProfileCopies&) = delete;

    // The profile's renewal into each copy, by the profile's own rules (the
    // new certificate and key, and the new CA when it took the <ca> block's
    // place; its encoding and line ends kept; replaced at once): each one
    // renewed is said on out, each failure on err with its reason; returns
    // how many failed.
    int renew(const RenewedProfile& renewed);

private:
    struct Ready;
    std::ostream& m_out;
    std::ostream& m_err;
    std::vector<Ready> m_copies;
};

// "1 copy of the profile in OpenVPN GUI's folders could not be renewed"
std::string CopiesNotRenewedText(int failed);

} // namespace corvinel

#endif
