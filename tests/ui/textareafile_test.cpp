// SPDX-License-Identifier: GPL-3.0-or-later
// Text areas and their files: the line model, the encodings kept from the
// loaded file, and saves that never leave a broken file behind.
#include "ui/TextArea.h"

#include "core/Failure.h"
#include "support/FailureOf.h"
#include "system/TextFile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace corvinel;
using corvinel::test::FailureOf;

namespace {

// Round-trips text areas through real files in a temporary directory and compares raw bytes, file
// modes and exact failure texts. Many tests share one path: bytes are written to a file, loaded
// into the fixture's area, saved again and read back in binary. Within a test the area is shared
// state, holding both its text and the encoding of its last successful load, so later checks
// depend on earlier loads. The cases that need mounts, device nodes or a change of owner are left
// out where the system refuses them.
std::string ReadBytes(const QString& path)
{
    // A file that cannot be opened reads as an empty string, so a test expecting empty content
    // must check separately that the file exists. Binary mode keeps CR and LF as stored.
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const QString& path, const std::string& bytes)
{
    // The stream closes when the function returns, so the bytes are in the file before the caller
    // loads it.
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Returns the permission bits with setuid, setgid and sticky; the mask drops the file type. If
// stat fails, the expectation is recorded and the zeroed struct gives 0, which matches no mode
// expected here.
unsigned Mode(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    return st.st_mode & 07777;
}

class TextAreaFileTest : public ::testing::Test {
protected:
    // Runs once before the first fixture is built. The fixture holds a widget, and Qt needs a
    // QApplication before any widget is constructed.
    static void SetUpTestSuite()
    {
        // The ui test program may already have its application object.
        if (QApplication::instance() == nullptr) {
            // QApplication keeps a reference to argc and uses argv for its whole life, so these
            // must be static like the application itself.
            static int argc = 1;
            static char name[] = "textareafile_test";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // Loads bytes from a file and saves the area again; returns the saved bytes.
    std::string LoadAndSave(const std::string& bytes)
    {
        WriteBytes(Path("in.ovpn"), bytes);
        LoadLinesFromFile(m_area, Path("in.ovpn"));
        SaveLinesToFile(m_area, Path("out.ovpn"));
        return ReadBytes(Path("out.ovpn"));
    }

    // Each test gets its own directory, removed with the fixture. Anything mounted inside must be
    // unmounted before that, which the local guards in the test bodies do.
    QTemporaryDir m_dir;
    QPlainTextEdit m_area;
};

TEST_F(TextAreaFileTest, LinesAreSavedEachWithCrLf)
{
    struct Case {
        const char* name;
        std::string loaded;
        std::string saved;
    };
    // A trailing end closes its line and opens no further one: "a\nb\n" makes three blocks, the
    // last empty, but saves two lines. So "\n" saves one CR LF and an empty file saves nothing.
    // The separator and the two frame marks, which QTextDocument would take as block boundaries,
    // each come back as U+FFFD (EF BF BD).
    const Case cases[] = {
        {"LF-only lines", "a\nb\n", "a\r\nb\r\n"},
        {"last line without end gets one", "a\r\nb", "a\r\nb\r\n"},
        {"lone CR and mixed ends", "a\rb\r\nc\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"two trailing line ends kept", "a\r\n\r\n", "a\r\n\r\n"},
        {"one line end alone", "\n", "\r\n"},
        {"empty file", "", ""},
        {"paragraph separator and frame marks are no line ends", "a\xE2\x80\xA9up x\xEF\xB7\x90y\xEF\xB7\x91z\n",
         "a\xEF\xBF\xBDup x\xEF\xBF\xBDy\xEF\xBF\xBDz\r\n"},
        {"no-break space and long line kept", "x\xC2\xA0y" + std::string(5000, 'z'),
         "x\xC2\xA0y" + std::string(5000, 'z') + "\r\n"},
    };
    // All cases go through the same area, so each load must fully replace the text left by the one
    // before.
    for (const Case& c : cases) {
        EXPECT_EQ(LoadAndSave(c.loaded), c.saved) << c.name;
    }
}

TEST_F(TextAreaFileTest, AreaTextUsesCrLfAndAnEmptiedAreaSavesNothing)
{
    SetAreaText(m_area, "one\ntwo\rthree\r\nfour\r\n");
    // Four line ends of three kinds give five blocks, the last one empty.
    EXPECT_EQ(m_area.blockCount(), 5);
    EXPECT_EQ(AreaText(m_area), "one\r\ntwo\r\nthree\r\nfour\r\n");

    SetAreaText(m_area, "replaced");
    // AreaText puts CR LF between blocks only. The end after an unfinished last line is added when
    // saving, not here.
    EXPECT_EQ(AreaText(m_area), "replaced");

    m_area.clear();
    SaveLinesToFile(m_area, Path("empty.ovpn"));
    // Checked first because ReadBytes returns the same empty string for a missing file.
    EXPECT_TRUE(QFile::exists(Path("empty.ovpn")));
    EXPECT_EQ(ReadBytes(Path("empty.ovpn")), "");
}

TEST_F(TextAreaFileTest, EncodingOfTheLoadedFileIsKeptByteForByte)
{
    using Kind = TextFileEncoding::Kind;
    // The UTF-16 cases hold NUL bytes, so their length is passed explicitly: 2 bytes of mark plus
    // 10 code units of 2 bytes make 22. The UTF-8 literals are split before "e", which would
    // otherwise be read as another hex digit of the escape.
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        bool mark;
    };
    // "Grüße €" on two lines, the second ending the file.
    const Case cases[] = {
        {"UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n\xE2\x82\xAC\r\n",
         Kind::Utf8, false},
        {"UTF-8 with mark",
         "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
         "e\r\n\xE2\x82\xAC\r\n",
         Kind::Utf8, true},
        {"UTF-16 LE with mark", std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0\r\0\n\0\xAC\x20\r\0\n\0", 22), Kind::Utf16LE,
         true},
        {"UTF-16 BE with mark", std::string("\xFE\xFF\0G\0r\0\xFC\0\xDF\0e\0\r\0\n\x20\xAC\0\r\0\n", 22), Kind::Utf16BE,
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadAndSave(c.bytes), c.bytes) << c.name;
        // The mark must not show up as a character in the area, and the CR LF pairs appear as
        // single line feeds.
        EXPECT_EQ(m_area.toPlainText(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                          "e\n\xE2\x82\xAC\n"))
            << c.name;
        const TextFileEncoding encoding = AreaFileEncoding(m_area);
        EXPECT_EQ(encoding.kind, c.kind) << c.name;
        EXPECT_EQ(encoding.byteOrderMark, c.mark) << c.name;
    }
}

TEST_F(TextAreaFileTest, EmptiedAreaSavesOnlyTheMark)
{
    // Clearing the text must not reset the remembered encoding; without it the save would write no
    // bytes at all.
    LoadAndSave(std::string("\xFF\xFEx\0\r\0\n\0", 8));
    m_area.clear();
    SaveLinesToFile(m_area, Path("out.ovpn"));
    EXPECT_EQ(ReadBytes(Path("out.ovpn")), "\xFF\xFE");
}

TEST_F(TextAreaFileTest, FailingLoadReportsAndKeepsAreaAndEncoding)
{
    // The mark lets the last check tell the kept encoding from that of an area which never loaded
    // a file.
    LoadAndSave("\xEF\xBB\xBFkept\r\n");
    const QString missing = Path("missing.ovpn");
    EXPECT_EQ(FailureOf([&] { LoadLinesFromFile(m_area, missing); }),
              "Unable to open file \"" + missing.toStdString() + "\": No such file or directory");
    EXPECT_EQ(FailureOf([&] { LoadLinesFromFile(m_area, m_dir.path()); }),
              "Unable to open file \"" + m_dir.path().toStdString() + "\": Is a directory");
    // Refused without waiting for a writer or reading a device.
    const QString fifo = Path("fifo");
    // A plain open of a FIFO for reading blocks until a writer appears, and /dev/zero never ends,
    // so a load that did not check the file type would hang the test.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
        EXPECT_EQ(FailureOf([&] { LoadLinesFromFile(m_area, path); }),
                  "Unable to open file \"" + path.toStdString() + "\": Not a regular file");
    }
#ifdef Q_OS_LINUX
    // Opens, then fails on the first read: nothing mapped at address 0.
    EXPECT_EQ(FailureOf([&] { LoadLinesFromFile(m_area, "/proc/self/mem"); }),
              "Unable to read file \"/proc/self/mem\": Input/output error");
#endif
    EXPECT_EQ(AreaText(m_area), "kept\r\n");
    EXPECT_TRUE(AreaFileEncoding(m_area).byteOrderMark);
}

// A file larger than any profile is refused without reading it all: one
// that says so by its size (one byte over) and one whose size says 0.
TEST_F(TextAreaFileTest, FileBeyondTheLimitIsRefusedAndTheAreaKept)
{
    // Shifting by 20 turns bytes into MiB for the message.
    const std::string limit = std::to_string(MaxTextFileBytes >> 20);
    LoadAndSave("kept\r\n");
    const QString sparse = Path("sparse.ovpn");
    {
        // Resizing sets the size without writing data. The inner scope closes the file before it
        // is loaded.
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(MaxTextFileBytes + 1));
    }
    std::vector<QString> paths{sparse};
#ifdef Q_OS_LINUX
    // Its size gives no warning, so the limit has to be noticed while reading. With 4 KiB pages,
    // 16 MiB of entries cover 8 GiB of address space, far less than a 64-bit process has.
    paths.push_back(QStringLiteral("/proc/self/pagemap")); // 8 bytes for each page of the address space
#endif
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(FailureOf([&] { LoadLinesFromFile(m_area, path); }),
                  "The file \"" + path.toStdString() + "\" is larger than " + limit + " MiB.");
        EXPECT_EQ(AreaText(m_area), "kept\r\n");
    }
}

TEST_F(TextAreaFileTest, SaveThatCannotCreateTheFileReports)
{
    // Tests run as root, which ignores permission bits: use paths that
    // cannot be created at all.
    WriteBytes(Path("plain"), "x");
    ASSERT_TRUE(QDir().mkdir(Path("folder")));
    struct Case {
        QString path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {Path("no-such-folder/out.ovpn"), "No such file or directory"},
        {Path("plain/out.ovpn"), "Not a directory"},
        {Path("folder"), "Is a directory"},
        {Path("fifo"), "Not a regular file"},
    };
    // Must exist before the loop below; otherwise the save would simply create a regular file at
    // that path.
    ASSERT_EQ(::mkfifo(Path("fifo").toLocal8Bit().constData(), 0600), 0);
    // A device node (as root): it must not become a regular file.
    if (::mknod(Path("null").toLocal8Bit().constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        cases.push_back({Path("null"), "Not a regular file"});
    }
    // An existing file on a read-only file system, where it is known.
    const QString readOnly = Path("read-only");
    ASSERT_TRUE(QDir().mkdir(readOnly));
    // Unmounts at the end of the test body, also after a failed assertion, and so before the
    // fixture removes its directory. The flag stays false where mounting is refused.
    struct Unmount {
        QString path;
        bool mounted = false;
        ~Unmount()
        {
            if (mounted) {
                ::umount(path.toLocal8Bit().constData());
            }
        }
    } unmount{readOnly};
    const QByteArray mountPoint = readOnly.toLocal8Bit();
    // Mounted writable first, because old.ovpn has to be created before the remount makes the file
    // system read-only. The case is added only if the remount worked, since otherwise the save
    // would succeed.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") == 0) {
        unmount.mounted = true;
        WriteBytes(readOnly + "/old.ovpn", "old");
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0) {
            cases.push_back({readOnly + "/old.ovpn", "Read-only file system"});
        }
    }
    SetAreaText(m_area, "text");
    for (const Case& c : cases) {
        EXPECT_EQ(FailureOf([&] { SaveLinesToFile(m_area, c.path); }),
                  "Unable to create file \"" + c.path.toStdString() + "\": " + c.reason);
    }
    EXPECT_EQ(AreaText(m_area), "text");
    EXPECT_EQ(ReadBytes(Path("plain")), "x");
    struct stat st {};
    // lstat looks at the entry itself, so a FIFO or device replaced by a regular file is noticed.
    // A missing "null" is accepted because mknod may have been refused.
    EXPECT_TRUE(::lstat(Path("fifo").toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(::lstat(Path("null").toLocal8Bit().constData(), &st) != 0 || S_ISCHR(st.st_mode));
}

// What is saved must load again: the limit counts the encoded bytes, so a
// text of 8 MiB is too large in UTF-16.
TEST_F(TextAreaFileTest, TextBeyondTheLimitIsNotSaved)
{
    const QString target = Path("large.ovpn");
    // Loading this small UTF-16 LE file gives the area its encoding, which SetAreaText then leaves
    // in place.
    WriteBytes(target, std::string("\xFF\xFE"
                                   "o\0l\0d\0",
                                   8));
    LoadLinesFromFile(m_area, target);
    const std::string line = std::string(1023, 'k') + "\n";
    std::string text;
    // Builds 8192 lines of 1024 bytes, 8 MiB. Saved with CR LF in UTF-16, a line takes 1025 * 2 =
    // 2050 bytes, so the total is 16,793,602 with the mark, just over 16,777,216. In UTF-8 the
    // same text would fit.
    while (text.size() < static_cast<std::size_t>(MaxTextFileBytes / 2)) {
        text += line;
    }
    SetAreaText(m_area, text);
    EXPECT_EQ(FailureOf([&] { SaveLinesToFile(m_area, target); }),
              "The file \"" + target.toStdString() + "\" would be larger than 16 MiB; nothing was written.");
    EXPECT_EQ(ReadBytes(target), std::string("\xFF\xFE"
                                             "o\0l\0d\0",
                                             8));
    // Hidden files are listed too, so that a temporary file with a leading dot is counted. Only
    // the target may remain.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "temporary file left";
}

TEST_F(TextAreaFileTest, NewFileIsPrivateAndReplacedFileKeepsItsPermissions)
{
    SetAreaText(m_area, "new");
    SaveLinesToFile(m_area, Path("new.ovpn"));
    EXPECT_EQ(Mode(Path("new.ovpn")), 0600u);

    // Longer than the new text, so leftover bytes would show if the old content were overwritten
    // in place without being cut. Mode 0640 differs from the 0600 of a new file, so the check can
    // tell kept permissions from default ones.
    WriteBytes(Path("old.ovpn"), "a much longer old content\r\nsecond line\r\n");
    ASSERT_EQ(::chmod(Path("old.ovpn").toLocal8Bit().constData(), 0640), 0);
    SaveLinesToFile(m_area, Path("old.ovpn"));
    EXPECT_EQ(ReadBytes(Path("old.ovpn")), "new\r\n");
    EXPECT_EQ(Mode(Path("old.ovpn")), 0640u);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "temporary file left";

    // A user's profile saved by root stays the user's, its attributes kept.
    if (::geteuid() != 0) {
        return;
    }
    const QByteArray old = Path("old.ovpn").toLocal8Bit();
    ASSERT_EQ(::chown(old.constData(), 1234, 1235), 0);
    // Not every file system takes user attributes. Where this fails, the two attribute checks at
    // the end pass without testing anything.
    const bool attribute = ::setxattr(old.constData(), "user.corvinel", "kept", 4, 0) == 0;
    SetAreaText(m_area, "newer");
    SaveLinesToFile(m_area, Path("old.ovpn"));
    EXPECT_EQ(ReadBytes(Path("old.ovpn")), "newer\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(old.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1235u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Zero-filled because the attribute is stored as 4 bytes without a terminating NUL.
    char value[16] = {};
    EXPECT_TRUE(!attribute || ::getxattr(old.constData(), "user.corvinel", value, sizeof value) == 4);
    EXPECT_EQ(std::string(attribute ? value : "kept"), "kept");
}

TEST_F(TextAreaFileTest, SaveOnAFullFileSystemLeavesThePreviousFile)
{
    const QString mountPoint = Path("small");
    ASSERT_TRUE(QDir().mkdir(mountPoint));
    if (::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root or CAP_SYS_ADMIN)";
    }
    // Created only after the mount succeeded, so unlike the guard in the test above it needs no
    // flag.
    struct Unmount {
        QString path;
        ~Unmount() { ::umount(path.toLocal8Bit().constData()); }
    } unmount{mountPoint};

    const QString target = mountPoint + "/profile.ovpn";
    const std::string previous = "previous profile\r\n";
    // A text larger than the file system fails in the write; a small one on
    // an almost full file system fails only when the last bytes are flushed.
    struct Case {
        const char* name;
        std::size_t filler;
        std::size_t text;
    };
    // The file system holds 64 KiB. In the second case 56 KiB of filler and the previous profile
    // leave less than 8 KiB, too little for the new text while the old file still exists.
    const Case cases[] = {{"larger than the disk", 0, 200 * 1024}, {"fails at the flush", 56 * 1024, 8 * 1024}};
    for (const Case& c : cases) {
        // Both files are rewritten in each round, so the second starts from known content. The
        // filler exists even at size 0, which is why two files are expected in both cases.
        WriteBytes(target, previous);
        WriteBytes(mountPoint + "/filler", std::string(c.filler, 'f'));
        SetAreaText(m_area, std::string(c.text, 'k'));
        EXPECT_EQ(FailureOf([&] { SaveLinesToFile(m_area, target); }),
                  "Unable to create file \"" + target.toStdString() + "\": No space left on device")
            << c.name;
        EXPECT_EQ(ReadBytes(target), previous) << c.name;
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << c.name << ": temporary file left";
    }
}

} // namespace
