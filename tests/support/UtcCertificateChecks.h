// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_UTCCERTIFICATECHECKS_H
#define CORVINEL_TESTS_SUPPORT_UTCCERTIFICATECHECKS_H

#include "certificate/SystemCertificateChecks.h"

#include <chrono>

namespace corvinel::test {

// An instant as UTC wall-clock time.
inline LocalDateTime UtcWallClock(std::chrono::sys_seconds instant)
{
    return LocalDateTime(instant.time_since_epoch());
}

// OpenSSL's reading as the program does it, the dates kept in UTC: core's
// tests do not depend on the machine's time zone (the window's tests cover
// the local time).
inline CertificateChecks UtcCertificateChecks()
{
    return SystemCertificateChecks(LinkedCertificateFunctions, &UtcWallClock);
}

} // namespace corvinel::test

#endif
