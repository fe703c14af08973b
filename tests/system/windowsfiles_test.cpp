// SPDX-License-Identifier: GPL-3.0-or-later
// Profile files where Windows differs: native paths, and replacing a file
// that another program holds open.
#include "system/TextFile.h"

#include "core/Failure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <windows.h>

#include <string>

using namespace corvinel;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A path as a Windows user types it: drive letter, backslashes, a space and
// a letter outside ASCII, in the folder and in the name.
TEST(WindowsFiles, NativePathsGoThroughLoadSaveAndRenewal)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QDir::toNativeSeparators(temp.path() + QStringLiteral("/Meine Pr\u00f6file"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("\\Z\u00fcrich profile.ovpn");
    ASSERT_EQ(path.mid(1, 2), QStringLiteral(":\\")) << path.toStdString();

    const TextFileEncoding utf16{TextFileEncoding::Kind::Utf16LE, true};
    const std::string name = SystemPath(path);
    EXPECT_EQ(name, path.toUtf8().toStdString());
    SaveTextFile(name, "client\r\n# Z\xc3\xbcrich\r\n", utf16);
    const QByteArray saved = ReadAll(path);
    EXPECT_TRUE(saved.startsWith("\xff\xfe"
                                 "c\0l\0"));

    const DecodedText loaded = LoadTextFile(name);
    EXPECT_EQ(loaded.text, "client\r\n# Z\xc3\xbcrich\r\n");
    EXPECT_EQ(loaded.encoding, utf16);

    {
        const RenewalFile held(name);
        held.replace("client\r\n# renewed\r\n", held.contents().encoding);
    }
    EXPECT_EQ(LoadTextFile(name).text, "client\r\n# renewed\r\n");
    EXPECT_EQ(LoadTextFile(name).encoding, utf16);
    // Nothing but the profile is left in its folder: no temporary or lock file.
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Z\u00fcrich profile.ovpn")});
}

// Another program reading the profile. One that does not let the file be
// replaced under it (no FILE_SHARE_DELETE, as Qt and the C runtime open
// files) makes the save fail, with the old file whole and nothing left over.
// One that does may or may not let it through (Wine refuses a rename over an
// open file either way); the file is then the old one or the new one, whole.
TEST(WindowsFiles, SavingOverAFileOpenElsewhere)
{
    struct Case {
        const char* name;
        DWORD share;
        bool mayBeReplaced;
    };
    const Case cases[] = {
        {"shared for deletion", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {"not shared for deletion", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString path = QDir::toNativeSeparators(temp.path() + QStringLiteral("/open.ovpn"));
        WriteAll(path, "old\r\n");

        const HANDLE other = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ, c.share, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        std::string failure;
        try {
            SaveTextFile(SystemPath(path), "new\r\n", TextFileEncoding{});
        } catch (const Failure& f) {
            failure = f.what();
        }
        CloseHandle(other);

        if (c.mayBeReplaced && failure.empty()) {
            EXPECT_EQ(ReadAll(path), QByteArray("new\r\n"));
        } else {
            EXPECT_EQ(failure, "Unable to create file \"" + path.toStdString() + "\": Access denied.");
            EXPECT_EQ(ReadAll(path), QByteArray("old\r\n"));
        }
        EXPECT_EQ(Entries(temp.path()), QStringList{QStringLiteral("open.ovpn")});
    }
}

} // namespace
