// SPDX-License-Identifier: GPL-3.0-or-later
// Profile files on disk: what cannot be read or saved and how it is said,
// the size limit both ways, and saves that never leave a broken file or
// lose the old one's owner, mode and attributes.
#include "system/TextFile.h"

#include "support/FailureOf.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;
using Kind = TextFileEncoding::Kind;

// A 64 KiB tmpfs on a folder, unmounted at the end of the scope; mounted()
// is false where mounting is not permitted (it needs root or CAP_SYS_ADMIN).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& folder) : m_folder(folder)
    {
        fs::create_directory(folder);
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted) {
            ::umount(m_folder.c_str());
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    bool makeReadOnly() const
    {
        return ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// Both ways a profile is read: as the window and `generate` load it, and as
// a renewal holds it.
struct Reader {
    const char* name;
    std::function<std::string(const std::string&)> read;
};
const Reader Readers[] = {
    {"LoadTextFile", [](const std::string& path) { return LoadTextFile(path).text; }},
    {"RenewalFile", [](const std::string& path) { return RenewalFile(path).contents().text; }},
};

TEST(TextFile, FailingLoadsReport)
{
    TempFolder folder;
    const std::string missing = folder.path() + "/missing.ovpn";
    const std::string fifo = folder.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {missing, "Unable to open file \"" + missing + "\": No such file or directory"},
        {folder.path(), "Unable to open file \"" + folder.path() + "\": Is a directory"},
        // Refused without waiting for a writer or reading a device.
        {fifo, "Unable to open file \"" + fifo + "\": Not a regular file"},
        {"/dev/zero", "Unable to open file \"/dev/zero\": Not a regular file"},
#ifdef __linux__
        // Opens, then fails on the first read: nothing mapped at address 0.
        {"/proc/self/mem", "Unable to read file \"/proc/self/mem\": Input/output error"},
#endif
    };
    for (const Reader& reader : Readers) {
        for (const Case& c : cases) {
            EXPECT_EQ(FailureOf([&] { reader.read(c.path); }), c.failure) << reader.name;
        }
    }
}

// A file larger than any profile is refused without reading it all: one
// that says so by its size (one byte over) and one whose size says 0. One
// of exactly the limit is read.
TEST(TextFile, FileBeyondTheLimitIsRefused)
{
    TempFolder folder;
    const std::string sparse = folder.path() + "/sparse.ovpn";
    WriteBytes(sparse, "");
    fs::resize_file(sparse, MaxTextFileBytes + 1);
    std::vector<std::string> paths{sparse};
#ifdef __linux__
    paths.push_back("/proc/self/pagemap"); // 8 bytes for each page of the address space
#endif
    const std::string atLimit = folder.path() + "/at-limit.ovpn";
    WriteBytes(atLimit, "");
    fs::resize_file(atLimit, MaxTextFileBytes);
    for (const Reader& reader : Readers) {
        for (const std::string& path : paths) {
            EXPECT_EQ(FailureOf([&] { reader.read(path); }), "The file \"" + path + "\" is larger than 16 MiB.")
                << reader.name;
        }
        EXPECT_EQ(reader.read(atLimit).size(), static_cast<std::size_t>(MaxTextFileBytes)) << reader.name;
    }
}

TEST(TextFile, SaveThatCannotCreateTheFileReports)
{
    TempFolder folder;
    const auto path = [&folder](const std::string& name) { return folder.path() + "/" + name; };
    // Tests run as root, which ignores permission bits: use paths that
    // cannot be created at all.
    WriteBytes(path("plain"), "x");
    fs::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {path("no-such-folder/out.ovpn"), "No such file or directory"},
        {path("plain/out.ovpn"), "Not a directory"},
        {path("folder"), "Is a directory"},
        {path("fifo"), "Not a regular file"},
    };
    // A device node (as root): it must not become a regular file.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        cases.push_back({path("null"), "Not a regular file"});
    }
    // An existing file on a read-only file system, where it is known.
    const SmallFileSystem readOnly(path("read-only"));
    if (readOnly.mounted()) {
        WriteBytes(path("read-only/old.ovpn"), "old");
        if (readOnly.makeReadOnly()) {
            cases.push_back({path("read-only/old.ovpn"), "Read-only file system"});
        }
    }
    const std::size_t entries = EntriesIn(folder.path());
    // The check before a renewal refuses each the same way.
    for (const Case& c : cases) {
        const std::string failure = "Unable to create file \"" + c.path + "\": " + c.reason;
        EXPECT_EQ(FailureOf([&] { CheckTextFileCanBeSaved(c.path); }), failure);
        EXPECT_EQ(FailureOf([&] { SaveTextFile(c.path, "text\r\n", {}); }), failure);
    }
    EXPECT_EQ(EntriesIn(folder.path()), entries) << "temporary file left";
    EXPECT_EQ(ReadBytes(path("plain")), "x");
    struct stat st {};
    EXPECT_TRUE(::lstat(path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(::lstat(path("null").c_str(), &st) != 0 || S_ISCHR(st.st_mode));
    if (readOnly.mounted()) {
        EXPECT_EQ(ReadBytes(path("read-only/old.ovpn")), "old");
    }
}

// What is saved must load again: the limit counts the encoded bytes, mark
// included, so a text of 8 MiB is too large in UTF-16.
TEST(TextFile, TextBeyondTheLimitIsNotSaved)
{
    TempFolder folder;
    const std::string target = folder.path() + "/large.ovpn";
    const std::string old("\xFF\xFE"
                          "o\0l\0d\0",
                          8);
    const auto max = static_cast<std::size_t>(MaxTextFileBytes);
    struct Case {
        const char* name;
        std::size_t characters;
        TextFileEncoding encoding;
        bool saved;
    };
    const Case cases[] = {
        {"UTF-8 at the limit", max, {Kind::Utf8, false}, true},
        {"UTF-8 one byte over", max + 1, {Kind::Utf8, false}, false},
        {"UTF-8 over by its mark", max, {Kind::Utf8, true}, false},
        {"UTF-16 at the limit with its mark", max / 2 - 1, {Kind::Utf16LE, true}, true},
        {"UTF-16 of half the limit", max / 2, {Kind::Utf16LE, true}, false},
    };
    for (const Case& c : cases) {
        WriteBytes(target, old);
        const std::string failure =
            FailureOf([&] { SaveTextFile(target, std::string(c.characters, 'k'), c.encoding); });
        if (c.saved) {
            EXPECT_EQ(failure, "") << c.name;
            EXPECT_EQ(fs::file_size(target), max) << c.name;
        } else {
            EXPECT_EQ(failure, "The file \"" + target + "\" would be larger than 16 MiB; nothing was written.")
                << c.name;
            EXPECT_EQ(ReadBytes(target), old) << c.name;
        }
        EXPECT_EQ(EntriesIn(folder.path()), 1u) << c.name << ": temporary file left";
    }
}

TEST(TextFile, NewFileIsPrivateAndReplacedFileKeepsItsPermissions)
{
    TempFolder folder;
    const std::string made = folder.path() + "/new.ovpn";
    SaveTextFile(made, "new\r\n", {});
    EXPECT_EQ(ReadBytes(made), "new\r\n");
    EXPECT_EQ(ModeOf(made), 0600u);

    // A renewal replaces the file it holds the same way.
    struct Replacer {
        const char* name;
        std::function<void(const std::string&, const std::string&)> replace;
    };
    const Replacer replacers[] = {
        {"SaveTextFile", [](const std::string& path, const std::string& text) { SaveTextFile(path, text, {}); }},
        {"RenewalFile", [](const std::string& path, const std::string& text) { RenewalFile(path).replace(text, {}); }},
    };
    const std::string old = folder.path() + "/old.ovpn";
    // A user's profile saved by root stays the user's, its attributes kept.
    const bool root = ::geteuid() == 0;
    for (const Replacer& r : replacers) {
        SCOPED_TRACE(r.name);
        WriteBytes(old, "a much longer old content\r\nsecond line\r\n");
        ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
        bool attribute = false;
        if (root) {
            ASSERT_EQ(::chown(old.c_str(), 1234, 1235), 0);
            attribute = ::setxattr(old.c_str(), "user.corvinel", "kept", 4, 0) == 0;
        }
        r.replace(old, "newer\r\n");
        EXPECT_EQ(ReadBytes(old), "newer\r\n");
        EXPECT_EQ(ModeOf(old), 0640u);
        EXPECT_EQ(EntriesIn(folder.path()), 2u) << "temporary file left";
        if (root) {
            struct stat st {};
            ASSERT_EQ(::stat(old.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 1235u);
        }
        char value[16] = {};
        EXPECT_TRUE(!attribute || ::getxattr(old.c_str(), "user.corvinel", value, sizeof value) == 4);
        EXPECT_EQ(std::string(attribute ? value : "kept"), "kept");
    }
}

TEST(TextFile, SaveOnAFullFileSystemLeavesThePreviousFile)
{
    TempFolder folder;
    const std::string mountPoint = folder.path() + "/small";
    const SmallFileSystem small(mountPoint);
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root or CAP_SYS_ADMIN)";
    }
    const std::string target = mountPoint + "/profile.ovpn";
    const std::string previous = "previous profile\r\n";
    // A text larger than the file system fails in the write; a small one on
    // an almost full file system fails only when the last bytes are flushed.
    struct Case {
        const char* name;
        std::size_t filler;
        std::size_t text;
    };
    const Case cases[] = {{"larger than the disk", 0, 200 * 1024}, {"fails at the flush", 56 * 1024, 8 * 1024}};
    for (const Case& c : cases) {
        WriteBytes(target, previous);
        WriteBytes(mountPoint + "/filler", std::string(c.filler, 'f'));
        EXPECT_EQ(FailureOf([&] { SaveTextFile(target, std::string(c.text, 'k'), {}); }),
                  "Unable to create file \"" + target + "\": No space left on device")
            << c.name;
        EXPECT_EQ(ReadBytes(target), previous) << c.name;
        EXPECT_EQ(EntriesIn(mountPoint), 2u) << c.name << ": temporary file left";
    }
}

} // namespace
} // namespace corvinel::test
