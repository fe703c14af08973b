// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/SystemRegionalSettings.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>

#include <cwchar>
#endif

#include <vector>

namespace corvinel {

namespace {

// One piece of a Qt date or time format: a run of one pattern letter, or
// literal text (quotes already removed).
struct FormatPiece {
    QChar letter; // null for literal text
    int count = 0;
    QString literal;
};

std::vector<FormatPiece> SplitFormat(const QString& format, const QString& letters)
{
    std::vector<FormatPiece> pieces;
    auto addLiteral = [&pieces](QChar c) {
        if (pieces.empty() || !pieces.back().letter.isNull()) {
            pieces.push_back({});
        }
        pieces.back().literal += c;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            // Quoted text; '' stands for one quote.
            ++i;
            if (i < format.size() && format.at(i) == u'\'') {
                addLiteral(u'\'');
                ++i;
                continue;
            }
            while (i < format.size()) {
                if (format.at(i) == u'\'') {
                    if (i + 1 < format.size() && format.at(i + 1) == u'\'') {
                        addLiteral(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                addLiteral(format.at(i));
                ++i;
            }
        } else if (letters.contains(c)) {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c) {
                ++end;
            }
            pieces.push_back({c, static_cast<int>(end - i), {}});
            i = end;
        } else {
            addLiteral(c);
            ++i;
        }
    }
    return pieces;
}

// Qt's short date format in our letters, with the date separator written "/".
// Returns false when the format holds something our letters cannot say
// (day or month names), so the defaults stand in.
bool ConvertDateFormat(const QString& format, std::string& pattern, std::string& separator)
{
    const std::vector<FormatPiece> pieces = SplitFormat(format, QStringLiteral("dMy"));
    QString sep;
    bool sepKnown = false;
    bool afterField = false;
    int fields = 0;
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const FormatPiece& piece = pieces[i];
        if (piece.letter.isNull()) {
            const bool between = afterField && i + 1 < pieces.size();
            if (between && !sepKnown) {
                sep = piece.literal;
                sepKnown = true;
            }
            if (between && piece.literal == sep) {
                out += '/';
            } else {
                // A literal "/" would read as the separator, a Latin letter
                // as a pattern letter.
                for (const QChar c : piece.literal) {
                    if (c == u'/' || (c.unicode() < 128 && c.isLetter())) {
                        return false;
                    }
                }
                out += piece.literal.toStdString();
            }
            continue;
        }
        afterField = true;
        ++fields;
        if (piece.letter == u'd') {
            if (piece.count > 2) {
                return false;
            }
            out += std::string(static_cast<std::size_t>(piece.count), 'd');
        } else if (piece.letter == u'M') {
            if (piece.count > 2) {
                return false;
            }
            out += std::string(static_cast<std::size_t>(piece.count), 'm');
        } else {
            out += piece.count == 2 ? "yy" : "yyyy";
        }
    }
    if (fields == 0 || !sepKnown || sep.isEmpty()) {
        return false;
    }
    pattern = out;
    separator = sep.toStdString();
    return true;
}

void ReadTimeFormat(const QString& format, RegionalSettings& regional)
{
    const std::vector<FormatPiece> pieces = SplitFormat(format, QStringLiteral("hHmsaAp"));
    bool hasTwelveHourLetter = false;
    bool hasAmPm = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const FormatPiece& piece = pieces[i];
        if (piece.letter == u'h' || piece.letter == u'H') {
            regional.hourLeadingZero = piece.count >= 2;
            hasTwelveHourLetter = hasTwelveHourLetter || piece.letter == u'h';
            // The text between hours and minutes is the time separator.
            if (i + 2 < pieces.size() && pieces[i + 1].letter.isNull() && pieces[i + 2].letter == u'm' &&
                !pieces[i + 1].literal.isEmpty()) {
                regional.timeSeparator = pieces[i + 1].literal.toStdString();
            }
        } else if (piece.letter == u'a' || piece.letter == u'A') {
            hasAmPm = true;
        }
    }
    regional.twelveHourClock = hasTwelveHourLetter && hasAmPm;
}

} // namespace

RegionalSettings RegionalSettingsOf(const QLocale& locale)
{
    RegionalSettings regional;
    std::string pattern;
    std::string separator;
    if (ConvertDateFormat(locale.dateFormat(QLocale::ShortFormat), pattern, separator)) {
        regional.shortDatePattern = pattern;
        regional.dateSeparator = separator;
    }
    ReadTimeFormat(locale.timeFormat(QLocale::ShortFormat), regional);
    if (!locale.amText().isEmpty()) {
        regional.amText = locale.amText().toStdString();
    }
    if (!locale.pmText().isEmpty()) {
        regional.pmText = locale.pmText().toStdString();
    }
    return regional;
}

RegionalSettings SystemRegionalSettings()
{
    return RegionalSettingsOf(QLocale::system());
}

bool IsRegionalSettingsAnnouncement([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] const void* message)
{
#ifdef Q_OS_WIN
    if (eventType != "windows_generic_MSG" || message == nullptr) {
        return false;
    }
    const MSG& msg = *static_cast<const MSG*>(message);
    return msg.message == WM_SETTINGCHANGE && msg.lParam != 0 &&
           std::wcscmp(reinterpret_cast<const wchar_t*>(msg.lParam), L"intl") == 0;
#else
    return false;
#endif
}

} // namespace corvinel
