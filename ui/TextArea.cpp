#include "ui/TextArea.h"

#include "core/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace corvinel {

namespace {

// The area's file encoding lives on the widget itself, so it goes wherever
// the area goes and needs no extra state in the window.
constexpr char kEncodingKindProperty[] = "corvinelFileEncodingKind";
constexpr char kByteOrderMarkProperty[] = "corvinelFileByteOrderMark";

const QByteArray kUtf8Mark("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LEMark("\xFF\xFE", 2);
const QByteArray kUtf16BEMark("\xFE\xFF", 2);

// CR LF, lone LF and lone CR all become one '\n'.
QString UnifyLineEnds(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

void ShowText(QPlainTextEdit& area, const QString& text)
{
    area.setPlainText(UnifyLineEnds(text));
}

// The area's blocks are its lines; a line end at the very end of the text
// leaves an empty last block, which is not a line of its own.
QStringList AreaLines(const QPlainTextEdit& area)
{
    QStringList lines;
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        // block.text() keeps the characters as stored (toPlainText would turn
        // no-break spaces into blanks).
        lines.append(block.text());
    }
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void AppendUtf16(QByteArray& out, const QString& text, bool bigEndian)
{
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        if (bigEndian) {
            out += high;
            out += low;
        } else {
            out += low;
            out += high;
        }
    }
}

QString DecodeUtf16(const QByteArray& bytes, qsizetype start, bool bigEndian)
{
    QString text;
    text.reserve((bytes.size() - start) / 2);
    qsizetype i = start;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes.at(i));
        const auto second = static_cast<unsigned char>(bytes.at(i + 1));
        const auto unit = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
        text += QChar(unit);
    }
    if (i < bytes.size()) {
        text += QChar(QChar::ReplacementCharacter); // an odd last byte
    }
    return text;
}

QByteArray EncodeLines(const QStringList& lines, TextFileEncoding encoding)
{
    QByteArray out;
    using Kind = TextFileEncoding::Kind;
    if (encoding.byteOrderMark) {
        out += encoding.kind == Kind::Utf8 ? kUtf8Mark : encoding.kind == Kind::Utf16LE ? kUtf16LEMark : kUtf16BEMark;
    }
    for (const QString& line : lines) {
        if (encoding.kind == Kind::Utf8) {
            out += line.toUtf8();
            out += "\r\n";
        } else {
            AppendUtf16(out, line + QStringLiteral("\r\n"), encoding.kind == Kind::Utf16BE);
        }
    }
    return out;
}

[[noreturn]] void FailCreate(const QString& path, const QString& reason)
{
    throw Failure("Unable to create file \"" + path.toStdString() + "\": " + reason.toStdString());
}

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Qt words some refusals its own way ("Existing file ... is not writable",
// "Filename refers to a directory"); the user gets the system's text.
QString OpenFailureReason(const QString& path, const QFileDevice& file, bool forWriting)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        return SystemErrorText(EISDIR);
    }
    if (forWriting && info.exists()) {
#ifdef Q_OS_UNIX
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
            return SystemErrorText(errno);
        }
#else
        if (!info.isWritable()) {
            return SystemErrorText(EACCES);
        }
#endif
    }
    return file.errorString();
}

} // namespace

void SetAreaText(QPlainTextEdit& area, const std::string& utf8)
{
    ShowText(area, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string AreaText(const QPlainTextEdit& area)
{
    std::string text;
    bool first = true;
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        if (!first) {
            text += "\r\n";
        }
        first = false;
        text += block.text().toStdString();
    }
    return text;
}

TextFileEncoding AreaFileEncoding(const QPlainTextEdit& area)
{
    TextFileEncoding encoding;
    const QVariant kind = area.property(kEncodingKindProperty);
    if (kind.isValid()) {
        encoding.kind = static_cast<TextFileEncoding::Kind>(kind.toInt());
        encoding.byteOrderMark = area.property(kByteOrderMarkProperty).toBool();
    }
    return encoding;
}

void SetAreaFileEncoding(QPlainTextEdit& area, TextFileEncoding encoding)
{
    area.setProperty(kEncodingKindProperty, static_cast<int>(encoding.kind));
    area.setProperty(kByteOrderMarkProperty, encoding.byteOrderMark);
}

void SaveLinesToFile(const QPlainTextEdit& area, const QString& path)
{
    const QByteArray bytes = EncodeLines(AreaLines(area), AreaFileEncoding(area));

    // Written to a temporary file beside the target and moved over it only
    // once every byte is on disk, so a failed save never leaves a half file.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        FailCreate(path, OpenFailureReason(path, file, true));
    }
    // Any failure from here on drops the temporary file; the target stays
    // as it was.
    auto fail = [&file, &path](int error) {
        const QString reason = error != 0 ? SystemErrorText(error) : file.errorString();
        file.cancelWriting();
        FailCreate(path, reason);
    };
    // QSaveFile copies an existing file's permissions; a new one would get
    // 0666 less the umask, more than a file holding a private key should.
    if (!existed && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(0);
    }
    // Qt 6.4 reports a full disk only through errno (its own text is
    // "Unknown error"), and commit() renames even after a failed flush, so
    // both the write and the flush are checked here before committing.
    errno = 0;
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError) {
        fail(errno);
    }
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        fail(errno);
    }
    if (!file.commit()) {
        FailCreate(path, file.errorString());
    }
}

void LoadLinesFromFile(QPlainTextEdit& area, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString reason = OpenFailureReason(path, file, false);
        throw Failure("Unable to open file \"" + path.toStdString() + "\": " + reason.toStdString());
    }
    const QByteArray bytes = file.readAll();
    file.close();

    TextFileEncoding encoding;
    QString text;
    if (bytes.startsWith(kUtf16LEMark)) {
        encoding = {TextFileEncoding::Kind::Utf16LE, true};
        text = DecodeUtf16(bytes, 2, false);
    } else if (bytes.startsWith(kUtf16BEMark)) {
        encoding = {TextFileEncoding::Kind::Utf16BE, true};
        text = DecodeUtf16(bytes, 2, true);
    } else if (bytes.startsWith(kUtf8Mark)) {
        encoding = {TextFileEncoding::Kind::Utf8, true};
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else {
        text = QString::fromUtf8(bytes);
    }
    SetAreaFileEncoding(area, encoding);
    ShowText(area, text);
}

} // namespace corvinel
