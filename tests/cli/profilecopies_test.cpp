// SPDX-License-Identifier: GPL-3.0-or-later
// The copies of a profile that OpenVPN GUI's import leaves in its config
// folders: which files a renewal picks, what it writes into them and what
// it refuses. The folders are given as OpenVPN GUI's setting would name
// them (tests/windows/copies_test.sh reads them from Wine's registry); the
// files are real.
#include "certificate/SystemCertificateChecks.h"
#include "cli/CliFixture.h"
#include "cli/ProfileCopies.h"
#include "system/LocalClock.h"
#include "core/Renewal.h"
#include "system/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;

// Profiles here are ASCII: UTF-16LE is each byte followed by a zero.
std::string Utf16LeWithMark(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// A profile as the service's answers make it, its lines ending in LF; the
// lines of its <cert> and <key> blocks ending in blockEnd.
std::string Profile(const KeyPair& client, const std::string& blockEnd = "\n",
                    const std::string& ca = ServiceFixture::pki().serviceCa.certificatePem())
{
    return "client\nremote vpn01-par.riseup.test 1194\nproto TCP\n<ca>\n" + ca + "</ca>\n<cert>" + blockEnd +
           WithLineEnds(client.certificatePem, blockEnd) + "</cert>\n<key>" + blockEnd +
           WithLineEnds(client.privateKeyPem, blockEnd) + "</key>\n";
}

class ProfileCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const KeyPair& fresh = ServiceFixture::pki().client;
        renewed.credentials =
            ReadClientCredentials(fresh.privateKeyPem + fresh.certificatePem,
                                  SystemCertificateChecks(LinkedCertificateFunctions, &LocalWallClock));
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories(fs::path(path(name)).parent_path());
        WriteFile(path(name), bytes);
        return path(name);
    }

    std::unique_ptr<ProfileCopies> find(const std::vector<std::string>& folders, const std::string& profile,
                                        bool verbose = false)
    {
        out.str("");
        err.str("");
        OpenVpnGuiFolders where;
        for (const std::string& name : folders) {
            where.folders.push_back(QString::fromStdString(path(name)));
        }
        return std::make_unique<ProfileCopies>(ProfileCopiesContext{where, out, err, verbose},
                                               ServiceFixture::pki().oldClient.certificatePem, profile);
    }

    TempFolder folder;
    RenewedProfile renewed; // its text aside: each copy is rewritten from its own
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ProfileCopiesTest, RenewsEachCopyOfTheOldCertificateInItsOwnEncodingAndLineEnds)
{
    const KeyPair& old = ServiceFixture::pki().oldClient;
    const KeyPair& fresh = ServiceFixture::pki().client;
    // The profile itself lies in the first folder, and is given by way of
    // a link to that folder: it is the caller's to renew, and held by it.
    const std::string profile = write("config/riseup.ovpn", Profile(old));
    fs::create_directory_symlink(path("config"), path("linked"));
    const RenewalFile held(path("linked/riseup.ovpn"));
    // An import's copy in a folder of its own, saved again as UTF-16LE with
    // CR LF; one in the setting's folder with a UTF-8 mark; one whose line
    // ends are mixed, its extension in capitals.
    const std::string imported =
        write("config/riseup (2)/riseup (2).ovpn", Utf16LeWithMark(WithLineEnds(Profile(old), "\r\n")));
    const std::string marked = write("setting/copy.ovpn", "\xEF\xBB\xBF" + Profile(old));
    const std::string mixed = write("setting/a/b/MIXED.OVPN", "# saved by hand\r\n" + Profile(old));
    // Left alone: another certificate, a file OpenVPN GUI does not read.
    const std::string other = write("config/other.ovpn", Profile(ServiceFixture::pki().apiHost));
    const std::string notes = write("config/notes.txt", Profile(old));

    // A folder named twice is looked through once; one missing is no failure.
    const auto copies = find({"config", "setting", "config", "missing"}, path("linked/riseup.ovpn"), true);
    EXPECT_EQ(copies->renew(renewed), 0) << err.str();
    EXPECT_EQ(out.str(), "Renewed the client certificate in OpenVPN GUI's copy " + imported +
                             "\n"
                             "Renewed the client certificate in OpenVPN GUI's copy " +
                             marked +
                             "\n"
                             "Renewed the client certificate in OpenVPN GUI's copy " +
                             mixed + "\n");
    EXPECT_EQ(err.str(), "corvinel-cli: looking for OpenVPN GUI's copies of the profile (*.ovpn) in " + path("config") +
                             ", " + path("setting") + ", " + path("config") + ", " + path("missing") +
                             " and their sub-folders\n");

    EXPECT_EQ(ReadBytes(imported), Utf16LeWithMark(WithLineEnds(Profile(fresh), "\r\n")));
    EXPECT_EQ(ReadBytes(marked), "\xEF\xBB\xBF" + Profile(fresh));
    EXPECT_EQ(ReadBytes(mixed), "# saved by hand\r\n" + Profile(fresh, "\r\n"));
    EXPECT_EQ(ReadBytes(profile), Profile(old));
    EXPECT_EQ(ReadBytes(other), Profile(ServiceFixture::pki().apiHost));
    EXPECT_EQ(ReadBytes(notes), Profile(old));
    EXPECT_EQ(fs::directory_iterator(path("config/riseup (2)"))->path().filename(), "riseup (2).ovpn");
    EXPECT_EQ(std::distance(fs::directory_iterator(path("config/riseup (2)")), fs::directory_iterator()), 1);

    // Quiet unless asked. A renewal that took the provider's new CA puts it
    // into the copies too, or they would stop connecting with the old one.
    write("setting/copy.ovpn", Profile(old));
    const std::string newCa = ServiceFixture::pki().publicCa.certificatePem();
    renewed.newServiceCa = newCa;
    renewed.caReplaced = true;
    EXPECT_EQ(find({"setting"}, profile)->renew(renewed), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(ReadBytes(marked), Profile(fresh, "\n", newCa));
    // A profile without a certificate has no copies.
    write("setting/copy.ovpn", Profile(old));
    OpenVpnGuiFolders where{{QString::fromStdString(path("setting"))}};
    EXPECT_EQ(ProfileCopies(ProfileCopiesContext{where, out, err, false}, "", std::string()).renew(renewed), 0);
    EXPECT_EQ(ReadBytes(marked), Profile(old));
}

// Each copy that cannot be renewed is named with its reason and stays as it
// was; the others are renewed all the same.
TEST_F(ProfileCopiesTest, NamesEachCopyThatCannotBeRenewedAndLeavesItAsItWas)
{
    const KeyPair& old = ServiceFixture::pki().oldClient;
    const std::string keyless = Profile(old).substr(0, Profile(old).find("<key>"));
    const std::string brokenUtf16 = Utf16LeWithMark(Profile(old)) + std::string("\x00\xD8", 2);
    const std::string keyTwice = Profile(old) + "<key>\n" + old.privateKeyPem + "</key>\n";
    const struct {
        std::string name;
        std::string bytes;
        std::string reason; // {} for the file's path
    } rows[] = {
        // In the order of their names, as they are looked at.
        {"broken.ovpn", brokenUtf16, "The file \"{}\" is not valid UTF-16 text"},
        {"edited.ovpn", Profile(old), "The file \"{}\" changed while it was being renewed; nothing was written."},
        {"keyless.ovpn", keyless, "The file \"{}\" holds no <key> block to renew."},
        {"twice.ovpn", keyTwice, "The profile's <key> block cannot be renewed: the profile holds more than one."},
    };
    for (const auto& row : rows) {
        write("config/" + row.name, row.bytes);
    }
    const std::string good = write("config/zz.ovpn", Profile(old));

    const auto copies = find({"config"}, path("elsewhere.ovpn"));
    // Saved by an editor while the service answers.
    write("config/edited.ovpn", Profile(old) + "# edited\n");
    EXPECT_EQ(copies->renew(renewed), 4);

    std::string expected;
    for (const auto& row : rows) {
        std::string reason = row.reason;
        if (const std::size_t at = reason.find("{}"); at != std::string::npos) {
            reason.replace(at, 2, path("config/" + row.name));
        }
        expected +=
            "corvinel-cli: could not renew OpenVPN GUI's copy " + path("config/" + row.name) + ": " + reason + "\n";
        const std::string now = ReadBytes(path("config/" + row.name));
        EXPECT_EQ(now, row.name == "edited.ovpn" ? Profile(old) + "# edited\n" : row.bytes) << row.name;
    }
    EXPECT_EQ(err.str(), expected);
    EXPECT_EQ(out.str(), "Renewed the client certificate in OpenVPN GUI's copy " + good + "\n");
    EXPECT_EQ(ReadBytes(good), Profile(ServiceFixture::pki().client));
    EXPECT_EQ(CopiesNotRenewedText(4), "4 copies of the profile in OpenVPN GUI's folders could not be renewed");
    EXPECT_EQ(CopiesNotRenewedText(1), "1 copy of the profile in OpenVPN GUI's folders could not be renewed");
}

} // namespace
} // namespace corvinel::test
