// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_LOCALDATETIME_H
#define CORVINEL_CORE_LOCALDATETIME_H

#include <chrono>
#include <functional>

namespace corvinel {

// Local wall-clock time. Milliseconds, as the clock reads them: a day
// counted from now up to a certificate's end must not gain the part of a
// second the clock has already passed.
using LocalDateTime = std::chrono::local_time<std::chrono::milliseconds>;

// Reads the local wall clock. Core never reads the clock itself; the caller
// hands it one, so tests can pin the time.
using LocalClock = std::function<LocalDateTime()>;

// An instant as the local wall clock shows it (system/'s LocalWallClock).
using WallClockOf = LocalDateTime (*)(std::chrono::sys_seconds instant);

struct CivilDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Conversions between a local time and its calendar parts (proleptic
// Gregorian).
LocalDateTime ToLocalDateTime(const CivilDateTime& civil);
CivilDateTime ToCivil(LocalDateTime value);

} // namespace corvinel

#endif
