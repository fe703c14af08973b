// SPDX-License-Identifier: GPL-3.0-or-later
// A client certificate's end in the local time of the machine, summer time
// included, as the window writes it into the Expires line.

#include "core/RegionalSettings.h"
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

KeyPair ClientCertificate(sys_seconds notAfter)
{
    return ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                  .serverAuth = false,
                                                  .ecKey = true,
                                                  .notBeforeUnix = UnixSeconds(sys_days(2026y / March / 1) + 9h),
                                                  .notAfterUnix = UnixSeconds(notAfter)});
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
