// SPDX-License-Identifier: GPL-3.0-or-later
// A client certificate's dates in the local time of the machine, summer time
// included: read by the window's certificate checks and written into the Expires line.

#include "certificate/SystemCertificateChecks.h"
#include "core/RegionalSettings.h"
#include "system/LocalClock.h"
#include "system/SystemRegionalSettings.h"
#include "support/ScopedTimeZone.h"
#include "support/ServiceFixture.h"
#include "support/WindowTestBase.h"

#include <chrono>

namespace corvinel::test {
namespace {

using namespace std::chrono;

// In CentralEurope (support/ScopedTimeZone.h) summer time runs from
// 2026-03-29 01:00 UTC to 2026-10-25 01:00 UTC.

long long Unix(sys_seconds instant)
{
    return instant.time_since_epoch().count();
}

KeyPair ClientCertificate(sys_seconds notAfter)
{
    return ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                  .serverAuth = false,
                                                  .ecKey = true,
                                                  .notBeforeUnix = Unix(sys_days(2026y / March / 1) + 9h),
                                                  .notAfterUnix = Unix(notAfter)});
}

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
        const std::optional<CertificateFacts> facts = checks.certificate(ClientCertificate(c.notAfter).certificatePem);
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->subject, "UNLIMITED");
        EXPECT_EQ(facts->notBefore, ToLocalDateTime({2026, 3, 1, 10, 0, 0}));
        EXPECT_EQ(facts->notAfter, ToLocalDateTime(c.local)) << Unix(c.notAfter);
    }
    EXPECT_FALSE(checks.certificate("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----").has_value());
    EXPECT_TRUE(checks.privateKey(ServiceFixture::pki().client.privateKeyPem));
    EXPECT_FALSE(checks.privateKey(ServiceFixture::pki().client.certificatePem));
}

class ExpiresLineTest : public WindowTestBase {};

TEST_F(ExpiresLineTest, IsTheCertificatesEndInLocalTimeAfterTheClockWentForward)
{
    const ScopedTimeZone zone(CentralEurope);
    if (!zone.applied()) {
        GTEST_SKIP() << "Windows takes Central European time only from the system (under Wine: TZ=Europe/Berlin)";
    }
    createWindowOnService();
    // Fetched on 2026-03-05 (winter time), running out at 03:00 summer time.
    const KeyPair client = ClientCertificate(sys_days(2026y / March / 29) + 1h);
    service->certBody = client.privateKeyPem + client.certificatePem;
    service->serve();
    runSteps(5);

    const std::string profile = text("profileMemo");
    const RegionalSettings regional = SystemRegionalSettings();
    EXPECT_NE(profile.find("\r\n# Created: " + DateTimeText(fixedNow(), regional) + "\r\n"), std::string::npos)
        << profile;
    EXPECT_NE(
        profile.find("\r\n# Expires: " + DateTimeText(ToLocalDateTime({2026, 3, 29, 3, 0, 0}), regional) + "\r\n"),
        std::string::npos)
        << profile;
    EXPECT_TRUE(failures.empty());
}

} // namespace
} // namespace corvinel::test
