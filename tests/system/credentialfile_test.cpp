// SPDX-License-Identifier: GPL-3.0-or-later
// The certificate and key files a NetworkManager connection names: replaced
// in place and together, or not at all.
#include "system/CredentialFile.h"

#include "support/FailureOf.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;

TEST(CredentialFile, ReplacesInPlaceKeepingOwnerAndModeAndRefusesWhatIsNotAFile)
{
    TempFolder folder;
    const std::string cert = folder.path() + "/vpn-cert.pem";
    const std::string key = folder.path() + "/vpn-key.pem";
    WriteBytes(cert, "old cert\n");
    WriteBytes(key, "old key\n");
    ASSERT_EQ(::chmod(cert.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    // Only root can hand a file to another user; elsewhere the owner is ours anyway.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
    ASSERT_EQ(::chown(key.c_str(), owner, group), 0);
    // A link is followed: the file it names takes the bytes, the link stays.
    const std::string link = folder.path() + "/link";
    fs::create_symlink(key, link);

    CredentialFiles({cert, link}).replace({"new cert\n", "new key\n"});
    EXPECT_EQ(ReadBytes(cert), "new cert\n");
    EXPECT_EQ(ReadBytes(key), "new key\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ModeOf(cert), 0644u);
    EXPECT_EQ(ModeOf(key), 0600u);
    struct stat status {};
    ASSERT_EQ(::stat(key.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_TRUE(SameFile(link, key));
    EXPECT_FALSE(SameFile(cert, key));

    // Anything but a regular file is refused before anything is written.
    const std::string fifo = folder.path() + "/fifo";
    const std::string sub = folder.path() + "/folder";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(sub);
    const struct {
        std::string path;
        std::string reason;
    } refused[] = {
        {fifo, "Not a regular file"},
        {sub, "Is a directory"},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(FailureOf([&] { CredentialFiles({cert, row.path}); }), "\"" + row.path + "\": " + row.reason);
        EXPECT_EQ(FailureOf([&] { ReadCredentialFile(row.path); }), "\"" + row.path + "\": " + row.reason);
    }
    EXPECT_EQ(ReadBytes(cert), "new cert\n");
    // Nothing left behind: the two files, the link, the FIFO and the folder.
    EXPECT_EQ(EntriesIn(folder.path()), 5u);
}

// The key cannot be put in place after the certificate was: the certificate
// goes back, so the two still belong together.
TEST(CredentialFile, ACertificateIsPutBackWhenItsKeyCannotFollow)
{
    TempFolder folder;
    const std::string cert = folder.path() + "/vpn-cert.pem";
    const std::string key = folder.path() + "/vpn-key.pem";
    WriteBytes(cert, "old cert\n");
    WriteBytes(key, "old key\n");
    ASSERT_EQ(::chmod(cert.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(cert.c_str(), &before), 0);

    {
        CredentialFiles files({cert, key});
        // Between the preparation and the renaming, the key turns into a
        // folder that holds a file: no file can be renamed over it.
        fs::remove(key);
        fs::create_directory(key);
        WriteBytes(key + "/inside", "");
        EXPECT_EQ(FailureOf([&] { files.replace({"new cert\n", "new key\n"}); }), "\"" + key + "\": Is a directory");
    }
    EXPECT_EQ(ReadBytes(cert), "old cert\n");
    struct stat after {};
    ASSERT_EQ(::stat(cert.c_str(), &after), 0);
    EXPECT_EQ(std::make_tuple(after.st_ino, after.st_mode & 07777, after.st_nlink),
              std::make_tuple(before.st_ino, 0640u, before.st_nlink));
    EXPECT_EQ(EntriesIn(folder.path()), 2u);
}

} // namespace
} // namespace corvinel::test
