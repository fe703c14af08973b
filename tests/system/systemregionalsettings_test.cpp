// SPDX-License-Identifier: GPL-3.0-or-later
// Regional settings read from Qt's locales, and the local clock.
#include "system/SystemRegionalSettings.h"

#include "system/LocalClock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <chrono>

using namespace corvinel;

namespace {

TEST(SystemRegionalSettings, LocalesGiveOurPatternAndClock)
{
    struct Case {
        const char* locale;
        std::string pattern;
        std::string dateSeparator;
        std::string timeSeparator;
        bool leadingZero;
        bool twelveHour;
        std::string am;
        std::string pm;
    };
    const Case cases[] = {
        // Qt: "M/d/yy", "h:mm AP"
        {"en_US", "m/d/yy", "/", ":", false, true, "AM", "PM"},
        // "dd.MM.yy", "HH:mm"
        {"de_DE", "dd/mm/yy", ".", ":", true, false, "AM", "PM"},
        // "dd/MM/yyyy", "HH:mm"
        {"en_GB", "dd/mm/yyyy", "/", ":", true, false, "am", "pm"},
        // "d.M.yyyy", "H.mm"
        {"fi_FI", "d/m/yyyy", ".", ".", false, false, "ap.", "ip."},
        // "yyyy. MM. dd.": the separator has two characters, the final dot stays
        {"hu_HU", "yyyy/mm/dd.", ". ", ":", false, false, "de.", "du."},
        // "yyyy-MM-dd", "HH 'h' mm": quoted text is part of the separator
        {"fr_CA", "yyyy/mm/dd", "-", " h ", true, false, "a.m.", "p.m."},
        // "yy. M. d.", "AP h:mm": AM/PM before the hour is still a 12-hour clock
        // "d MMM yyyy": a month name our letters cannot say, so the default date
        {"C", "m/d/yy", "/", ":", true, false, "AM", "PM"},
        {"ko_KR", "yy/m/d.", ". ", ":", false, true, "\xEC\x98\xA4\xEC\xA0\x84", "\xEC\x98\xA4\xED\x9B\x84"},
    };
    for (const Case& c : cases) {
        const RegionalSettings r = RegionalSettingsOf(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(r.shortDatePattern, c.pattern) << c.locale;
        EXPECT_EQ(r.dateSeparator, c.dateSeparator) << c.locale;
        EXPECT_EQ(r.timeSeparator, c.timeSeparator) << c.locale;
        EXPECT_EQ(r.hourLeadingZero, c.leadingZero) << c.locale;
        EXPECT_EQ(r.twelveHourClock, c.twelveHour) << c.locale;
        EXPECT_EQ(r.amText, c.am) << c.locale;
        EXPECT_EQ(r.pmText, c.pm) << c.locale;
    }
}

TEST(SystemRegionalSettings, LocalNowIsTheLocalWallClockToTheMillisecond)
{
    const QDateTime before = QDateTime::currentDateTime();
    const LocalDateTime now = LocalNow();
    const QDateTime after = QDateTime::currentDateTime();
    // The instant moved by the zone's offset at that instant.
    auto local = [](const QDateTime& t) {
        return LocalDateTime(std::chrono::milliseconds(t.toMSecsSinceEpoch() + t.offsetFromUtc() * 1000LL));
    };
    // Local wall-clock time, not UTC: compared with Qt's own local reading.
    EXPECT_GE(now, local(before));
    EXPECT_LE(now, local(after));
}

} // namespace
