// SPDX-License-Identifier: GPL-3.0-or-later
// A client certificate's dates in the local time of the machine, summer time
// included, as the programs' certificate checks read them through the local
// clock of system/.
#include "certificate/Certificate.h"
#include "certificate/SystemCertificateChecks.h"
#include "core/LocalDateTime.h"
#include "system/LocalClock.h"

#include "support/ScopedTimeZone.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace corvinel;
using namespace corvinel::test;
using namespace std::chrono;

namespace {

const TestCa& Ca()
{
    static const TestCa ca("Corvinel Test Service CA");
    return ca;
}

// In CentralEurope (support/ScopedTimeZone.h) summer time runs from
// 2026-03-29 01:00 UTC to 2026-10-25 01:00 UTC.
TEST(SystemCertificateChecks, DatesInLocalTimeAcrossSummerTimeChanges)
{
    const ScopedTimeZone zone(CentralEurope);
    if (!zone.applied()) {
        GTEST_SKIP() << "Windows takes Central European time only from the system (under Wine: TZ=Europe/Berlin)";
    }
    struct Case {
        sys_seconds notAfter;
        CivilDateTime local;
    };
    const Case cases[] = {
        {sys_days(2026y / March / 29) + 0h + 59min + 59s, {2026, 3, 29, 1, 59, 59}},
        {sys_days(2026y / March / 29) + 1h, {2026, 3, 29, 3, 0, 0}},
        {sys_days(2026y / April / 5) + 9h + 5min + 7s, {2026, 4, 5, 11, 5, 7}},
        // The hour that the clock shows twice.
        {sys_days(2026y / October / 25) + 0h + 30min, {2026, 10, 25, 2, 30, 0}},
        {sys_days(2026y / October / 25) + 1h + 30min, {2026, 10, 25, 2, 30, 0}},
        {sys_days(2026y / December / 24) + 23h, {2026, 12, 25, 0, 0, 0}},
    };
    const CertificateChecks checks = SystemCertificateChecks(LinkedCertificateFunctions, &LocalWallClock);
    for (const Case& c : cases) {
        const KeyPair client = Ca().issue({.commonName = "UNLIMITED",
                                           .serverAuth = false,
                                           .ecKey = true,
                                           .notBeforeUnix = UnixSeconds(sys_days(2026y / March / 1) + 9h),
                                           .notAfterUnix = UnixSeconds(c.notAfter)});
        const std::optional<CertificateFacts> facts = checks.certificate(client.certificatePem);
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->subject, "UNLIMITED");
        EXPECT_EQ(facts->notBefore, ToLocalDateTime({2026, 3, 1, 10, 0, 0}));
        EXPECT_EQ(facts->notAfter, ToLocalDateTime(c.local)) << UnixSeconds(c.notAfter);
    }
    EXPECT_FALSE(checks.certificate("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----").has_value());
    // An RSA key in the traditional form, as the service hands it out.
    const KeyPair rsaClient = Ca().issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true});
    EXPECT_TRUE(checks.privateKey(rsaClient.privateKeyPem));
    EXPECT_FALSE(checks.privateKey(rsaClient.certificatePem));
}

} // namespace
