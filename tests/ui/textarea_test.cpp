// SPDX-License-Identifier: GPL-3.0-or-later
// Text areas and their files: the line model, the encoding kept from the
// loaded file, and an area that a failing load or save leaves as it was.
// The files themselves: tests/system/textfile_test.cpp.
#include "ui/TextArea.h"

#include "support/FailureOf.h"
#include "support/FileBytes.h"
#include "system/TextFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>

using namespace corvinel;
using corvinel::test::FailureOf;

namespace {

std::string ReadBytes(const QString& path)
{
    return test::ReadBytes(path.toStdString());
}

class TextAreaTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    void Load(QPlainTextEdit& area, const std::string& bytes)
    {
        test::WriteBytes(Path("in.ovpn").toStdString(), bytes);
        LoadLinesFromFile(area, Path("in.ovpn"));
    }

    // Loads bytes from a file and saves the area again; returns the saved bytes.
    std::string LoadAndSave(const std::string& bytes)
    {
        Load(m_area, bytes);
        SaveLinesToFile(m_area, Path("out.ovpn"));
        return ReadBytes(Path("out.ovpn"));
    }

    QTemporaryDir m_dir;
    QPlainTextEdit m_area;
};

TEST_F(TextAreaTest, LinesAreSavedEachWithCrLf)
{
    struct Case {
        const char* name;
        std::string loaded;
        std::string saved;
    };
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
    for (const Case& c : cases) {
        EXPECT_EQ(LoadAndSave(c.loaded), c.saved) << c.name;
    }
}

TEST_F(TextAreaTest, AreaTextUsesCrLf)
{
    SetAreaText(m_area, "one\ntwo\rthree\r\nfour\r\n");
    EXPECT_EQ(m_area.blockCount(), 5);
    EXPECT_EQ(AreaText(m_area), "one\r\ntwo\r\nthree\r\nfour\r\n");

    SetAreaText(m_area, "replaced");
    EXPECT_EQ(AreaText(m_area), "replaced");
}

TEST_F(TextAreaTest, EncodingOfTheLoadedFileIsKeptByteForByte)
{
    using Kind = TextFileEncoding::Kind;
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
        EXPECT_EQ(m_area.toPlainText(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                          "e\n\xE2\x82\xAC\n"))
            << c.name;
        const TextFileEncoding encoding = AreaFileEncoding(m_area);
        EXPECT_EQ(encoding.kind, c.kind) << c.name;
        EXPECT_EQ(encoding.byteOrderMark, c.mark) << c.name;
    }
}

// Emptied by the program (clear) or by the user (select all, delete), an
// area still saves a file: only the mark of its encoding, no line end.
TEST_F(TextAreaTest, EmptiedAreaSavesOnlyTheMark)
{
    struct Case {
        const char* name;
        std::optional<std::string> loaded; // none: the area's text was set, no file read
        std::string saved;
    };
    const Case cases[] = {
        {"no mark", std::nullopt, ""},
        {"UTF-8 mark", "\xEF\xBB\xBFx\r\n", "\xEF\xBB\xBF"},
        {"UTF-16 LE", std::string("\xFF\xFEx\0\r\0\n\0", 8), "\xFF\xFE"},
        {"UTF-16 BE", std::string("\xFE\xFF\0x\0\r\0\n", 8), "\xFE\xFF"},
    };
    for (const bool byKeys : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byKeys ? ", emptied by keys" : ", cleared"));
            QPlainTextEdit area;
            if (c.loaded) {
                Load(area, *c.loaded);
            } else {
                SetAreaText(area, "client\ndev tun\n");
            }
            ASSERT_FALSE(area.toPlainText().isEmpty());
            if (byKeys) {
                QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(&area, Qt::Key_Delete);
            } else {
                area.clear();
            }
            ASSERT_EQ(AreaText(area), "");
            const QString saved = Path("emptied.ovpn");
            QFile::remove(saved);
            SaveLinesToFile(area, saved);
            EXPECT_TRUE(QFile::exists(saved));
            EXPECT_EQ(ReadBytes(saved), c.saved);
        }
    }
}

// The failures themselves are TextFile's; the area passes them on with the
// path as given and keeps its text and the encoding it is saved in.
TEST_F(TextAreaTest, FailingLoadOrSaveKeepsTheAreaAndItsEncoding)
{
    LoadAndSave("\xEF\xBB\xBFkept\r\n");
    const QString missing = Path("missing.ovpn");
    EXPECT_EQ(FailureOf([&] { LoadLinesFromFile(m_area, missing); }),
              "Unable to open file \"" + missing.toStdString() + "\": No such file or directory");
    // Refused after it was opened.
    const QString large = Path("large.ovpn");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(MaxTextFileBytes + 1));
    }
    EXPECT_EQ(FailureOf([&] { LoadLinesFromFile(m_area, large); }),
              "The file \"" + large.toStdString() + "\" is larger than 16 MiB.");
    const QString unsaved = Path("no-such-folder/out.ovpn");
    EXPECT_EQ(FailureOf([&] { SaveLinesToFile(m_area, unsaved); }),
              "Unable to create file \"" + unsaved.toStdString() + "\": No such file or directory");
    EXPECT_EQ(AreaText(m_area), "kept\r\n");
    EXPECT_TRUE(AreaFileEncoding(m_area).byteOrderMark);
}

} // namespace
