#ifndef CORVINEL_CORE_LOCALDATETIME_H
#define CORVINEL_CORE_LOCALDATETIME_H

#include <chrono>
#include <functional>

namespace corvinel {

// Local wall-clock time as a count of days since 1899-12-30 00:00 (the
// conventional epoch of day-count date types); the fraction is the time of
// day. Adding N days adds N. Zero means unset.
using LocalDateTime = double;

// Reads the local wall clock. Core never reads the clock itself; the caller
// hands it one, so tests can pin the time.
using LocalClock = std::function<LocalDateTime()>;

// An instant as the local wall clock shows it (system/'s LocalWallClock).
using WallClockOf = LocalDateTime (*)(std::chrono::sys_seconds instant);

struct CivilDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Conversions between the day count and its calendar parts (proleptic
// Gregorian, rounded to the nearest millisecond).
LocalDateTime ToLocalDateTime(const CivilDateTime& civil);
CivilDateTime ToCivil(LocalDateTime value);

} // namespace corvinel

#endif
