// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar dates against Windows' own conversion of them to day numbers
// with a time-of-day fraction (the OLE Automation date).
#include "core/LocalDateTime.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <chrono>

using namespace corvinel;

namespace {

// Windows' form of a time: days since 1899-12-30 00:00, the time of day as
// the fraction.
constexpr std::chrono::local_days DayCountEpoch{std::chrono::year(1899) / 12 / 30};

double DayCount(LocalDateTime value)
{
    return std::chrono::duration<double, std::chrono::days::period>(value - DayCountEpoch).count();
}

LocalDateTime FromDayCount(double count)
{
    return DayCountEpoch + std::chrono::round<std::chrono::milliseconds>(
                               std::chrono::duration<double, std::chrono::days::period>(count));
}

TEST(WindowsDates, DayCountMatchesTheSystemsConversion)
{
    // From the epoch on (before it, Windows counts the fraction backwards),
    // across leap days, century years and the end of a day.
    const CivilDateTime dates[] = {
        {1899, 12, 30, 0, 0, 0, 0},   {1900, 2, 28, 12, 0, 0, 0}, {1900, 3, 1, 6, 30, 0, 0},
        {2000, 2, 29, 23, 59, 59, 0}, {2024, 2, 29, 18, 0, 0, 0}, {2026, 3, 5, 14, 7, 9, 0},
        {2038, 1, 19, 3, 14, 8, 0},   {2100, 3, 1, 0, 0, 1, 0},   {9999, 12, 31, 23, 59, 59, 0},
    };
    for (const CivilDateTime& c : dates) {
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(c.year);
        st.wMonth = static_cast<WORD>(c.month);
        st.wDay = static_cast<WORD>(c.day);
        st.wHour = static_cast<WORD>(c.hour);
        st.wMinute = static_cast<WORD>(c.minute);
        st.wSecond = static_cast<WORD>(c.second);
        double windows = 0;
        ASSERT_TRUE(::SystemTimeToVariantTime(&st, &windows)) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_NEAR(DayCount(ToLocalDateTime(c)), windows, 0.5 / 86400) << c.year << "-" << c.month << "-" << c.day;

        SYSTEMTIME back{};
        ASSERT_TRUE(::VariantTimeToSystemTime(DayCount(ToLocalDateTime(c)), &back));
        const CivilDateTime civil = ToCivil(FromDayCount(windows));
        EXPECT_EQ((std::array{civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second}),
                  (std::array<int, 6>{back.wYear, back.wMonth, back.wDay, back.wHour, back.wMinute, back.wSecond}));
    }
}

} // namespace
