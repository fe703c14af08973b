// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RegionalSettings.h"

#include "core/Chars.h"

namespace corvinel {
namespace {

void AppendNumber(std::string& out, int value, std::size_t minDigits)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < minDigits) {
        digits.insert(0, minDigits - digits.size(), '0');
    }
    if (value < 0) {
        out += '-';
    }
    out += digits;
}

// The pattern letters are taken in either case: system patterns differ in
// how they write them ("dd/MM/yyyy", "M/d/yy"). Day and month names are not ours to spell, so runs longer
// than two write the number with two digits.
std::string DateText(const CivilDateTime& c, const RegionalSettings& regional)
{
    // A pattern without a single date letter cannot have been read right.
    const bool usable = regional.shortDatePattern.find_first_of("dDmMyY") != std::string::npos;
    const std::string pattern = usable ? regional.shortDatePattern : RegionalSettings{}.shortDatePattern;
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char ch = pattern[i];
        const char letter = AsciiLower(ch);
        if (letter == 'd' || letter == 'm' || letter == 'y') {
            std::size_t run = 1;
            while (i + run < pattern.size() && AsciiLower(pattern[i + run]) == letter) {
                ++run;
            }
            if (letter == 'y') {
                if (run <= 2) {
                    AppendNumber(out, (c.year % 100 + 100) % 100, 2);
                } else {
                    AppendNumber(out, c.year, 4);
                }
            } else {
                AppendNumber(out, letter == 'd' ? c.day : c.month, run >= 2 ? 2 : 1);
            }
            i += run;
        } else if (ch == '/') {
            out += regional.dateSeparator;
            ++i;
        } else if (ch == '\'' || ch == '"') {
            // Quoted text stands as written, without its quotes.
            const std::size_t close = pattern.find(ch, i + 1);
            const std::size_t end = close == std::string::npos ? pattern.size() : close;
            out.append(pattern, i + 1, end - i - 1);
            i = close == std::string::npos ? end : close + 1;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

} // namespace

std::string DateTimeText(LocalDateTime value, const RegionalSettings& regional)
{
    const CivilDateTime c = ToCivil(value);
    std::string text = DateText(c, regional);
    if (c.hour == 0 && c.minute == 0 && c.second == 0) {
        return text;
    }
    int hour = c.hour;
    if (regional.twelveHourClock) {
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    text += ' ';
    AppendNumber(text, hour, regional.hourLeadingZero ? 2 : 1);
    text += regional.timeSeparator;
    AppendNumber(text, c.minute, 2);
    text += regional.timeSeparator;
    AppendNumber(text, c.second, 2);
    if (regional.twelveHourClock) {
        text += ' ';
        text += c.hour < 12 ? regional.amText : regional.pmText;
    }
    return text;
}

} // namespace corvinel
