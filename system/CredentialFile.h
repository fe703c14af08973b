// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_CREDENTIALFILE_H
#define CORVINEL_SYSTEM_CREDENTIALFILE_H

#include <memory>
#include <string>
#include <vector>

namespace corvinel {

class FileReplacement;

// Certificate and key files that another program names by path (a
// NetworkManager connection's cert and key), replaced together: both take
// their new bytes or neither does. Each is replaced as profiles are
// (system/FileAccess.h): in place, keeping owner, group, mode and extended
// attributes, a symbolic link followed to the file it names. Failures name
// the file and the reason: ""/path/key.pem": Operation not permitted".

// The bytes of a certificate or key file (a regular file of at most 1 MiB).
// Throws Failure.
std::string ReadCredentialFile(const std::string& path);

class CredentialFiles {
public:
    // Prepares the replacement of each file, so that whatever would stop
    // it is found before anything is fetched. Throws Failure.
    explicit CredentialFiles(const std::vector<std::string>& paths);
    ~CredentialFiles();
    CredentialFiles(const CredentialFiles&) = delete;
    CredentialFiles& operator=(const CredentialFiles&) = delete;

    // The new bytes of each file, in the constructor's order; files past
    // the last bytes given keep theirs. When one cannot be put in place,
    // those put before it get their old files back. Throws Failure. Once
    // only.
    void replace(const std::vector<std::string>& bytes);

private:
    std::vector<std::string> m_paths;
    std::vector<std::unique_ptr<FileReplacement>> m_replacements;
};

// Whether two paths name one file, symbolic links followed: replacing one
// replaces the other.
bool SameFile(const std::string& first, const std::string& second);

} // namespace corvinel

#endif
