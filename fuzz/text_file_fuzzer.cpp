// SPDX-License-Identifier: GPL-3.0-or-later
// Profile files of any bytes in the four encodings (UTF-8, UTF-8 with mark,
// UTF-16 LE and BE with marks): what decodes exactly encodes back to the same
// bytes; the saved form (every line ended by CR LF) reloads as itself in the
// same encoding; and small files go through a real text area as the Renew
// page loads and saves them, which keeps valid text line for line and
// starts no line where the text has no line end.
#include "core/TextEncoding.h"
#include "fuzz/Property.h"
#include "ui/TextArea.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace corvinel;

namespace {

QPlainTextEdit* area = nullptr;

// Widgets cost far more than the codec; small texts reach every line case.
constexpr std::size_t AreaSizeLimit = 256;

// The area shows a paragraph separator or a frame mark as U+FFFD rather
// than start a line there.
std::string AsShown(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = std::string_view(text).substr(i, 3);
        if (rest == "\xE2\x80\xA9" || rest == "\xEF\xB7\x90" || rest == "\xEF\xB7\x91") {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ValidUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() == text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    area = new QPlainTextEdit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DecodedText decoded = DecodeTextFile(bytes);
    if (decoded.exact) {
        PROPERTY(EncodeTextFile(decoded.text, decoded.encoding) == bytes);
    }

    const std::string lines = LinesEndingInCrLf(decoded.text);
    PROPERTY(LinesEndingInCrLf(lines) == lines);
    PROPERTY(lines.empty() || UniformLineEnd(lines) == std::string("\r\n"));
    const DecodedText reloaded = DecodeTextFile(EncodeTextFile(lines, decoded.encoding));
    PROPERTY(reloaded.encoding == decoded.encoding);
    PROPERTY(reloaded.exact);
    // UTF-16 carries code points, so bytes that were not valid UTF-8 (only
    // a UTF-8 file can hold them) would not come back.
    if (decoded.encoding.kind == TextFileEncoding::Kind::Utf8 || ValidUtf8(lines)) {
        PROPERTY(reloaded.text == lines);
    }

    if (size <= AreaSizeLimit) {
        SetAreaText(*area, decoded.text);
        // The scroll bars report their new range through posted events; with
        // no event loop here to deliver them they would pile up.
        QCoreApplication::sendPostedEvents();
        const std::string shown = AreaText(*area);
        PROPERTY(UniformLineEnd(shown).value_or("\r\n") == "\r\n");
        if (ValidUtf8(decoded.text)) {
            PROPERTY(LinesEndingInCrLf(shown) == AsShown(lines));
        }
    }
    return 0;
}
