// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TextArea.h"

#include "system/TextFile.h"
#include "system/Utf8.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace corvinel {

namespace {

// The area's file encoding lives on the widget itself, so it goes wherever
// the area goes and needs no extra state in the window.
constexpr char EncodingKindProperty[] = "corvinelFileEncodingKind";
constexpr char ByteOrderMarkProperty[] = "corvinelFileByteOrderMark";

// CR LF, lone LF and lone CR all become one '\n'. The area would also start
// a new line at a paragraph separator or a frame mark; they are no line ends
// of the text, and a saved profile must not gain lines from them (a value
// from the service would become a directive), so they show as U+FFFD.
QString UnifyLineEnds(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar::ParagraphSeparator || c == u'\uFDD0' || c == u'\uFDD1') {
            out += QChar(QChar::ReplacementCharacter);
        } else if (c == u'\r') {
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

} // namespace

void SetAreaText(QPlainTextEdit& area, const std::string& utf8)
{
    ShowText(area, FromUtf8(utf8));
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
    const QVariant kind = area.property(EncodingKindProperty);
    if (kind.isValid()) {
        encoding.kind = static_cast<TextFileEncoding::Kind>(kind.toInt());
        encoding.byteOrderMark = area.property(ByteOrderMarkProperty).toBool();
    }
    return encoding;
}

void SetAreaFileEncoding(QPlainTextEdit& area, TextFileEncoding encoding)
{
    area.setProperty(EncodingKindProperty, static_cast<int>(encoding.kind));
    area.setProperty(ByteOrderMarkProperty, encoding.byteOrderMark);
}

void SaveLinesToFile(const QPlainTextEdit& area, const QString& path)
{
    // The area's blocks are its lines: AreaText joins them with CR LF, and a
    // last empty block (after a final line end) is no line of its own.
    SaveTextFile(SystemPath(path), LinesEndingInCrLf(AreaText(area)), AreaFileEncoding(area));
}

void LoadLinesFromFile(QPlainTextEdit& area, const QString& path)
{
    const DecodedText file = LoadTextFile(SystemPath(path));
    SetAreaFileEncoding(area, file.encoding);
    ShowText(area, FromUtf8(file.text));
}

} // namespace corvinel
