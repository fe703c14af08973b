#ifndef CORVINEL_TESTS_SUPPORT_UTCPEMREADER_H
#define CORVINEL_TESTS_SUPPORT_UTCPEMREADER_H

#include "certificate/SystemPemReader.h"

#include <chrono>

namespace corvinel::test {

// An instant as UTC wall-clock time.
inline LocalDateTime UtcWallClock(std::chrono::sys_seconds instant)
{
    using namespace std::chrono;
    const sys_days day = floor<days>(instant);
    const year_month_day date(day);
    const hh_mm_ss time(instant - day);
    return ToLocalDateTime({static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                            static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
                            static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())});
}

// OpenSSL's reading as the program does it, the dates kept in UTC: core's
// tests do not depend on the machine's time zone (the window's tests cover
// the local time).
inline PemReader UtcPemReader()
{
    return SystemPemReader(LinkedCertificateFunctions, &UtcWallClock);
}

} // namespace corvinel::test

#endif
