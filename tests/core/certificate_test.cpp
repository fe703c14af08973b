// SPDX-License-Identifier: GPL-3.0-or-later
// How long a certificate has left, in the words the window and the command
// line show.
#include "core/Certificate.h"

#include <gtest/gtest.h>

namespace corvinel::test {
namespace {

using namespace std::chrono;

// Sets the clock by hand to moments around one expiry time, so that the rounding of DaysLeft and
// the wording of DaysLeftText and ValidityText can be checked to the millisecond.
TEST(Certificate, DaysLeftAndValidityText)
{
    const LocalDateTime notAfter = ToLocalDateTime({2026, 4, 5, 9, 5, 7});
    const CertificateFacts facts{"UNLIMITED", notAfter - days(35), notAfter, ""};
    struct Case {
        LocalDateTime now;
        int days;
        std::string text;
    };
    // DaysLeft rounds down, also below zero: 40 days and 12 hours past expiry is -41. The text
    // counts whole days passed, here 40, so it cannot be made from that number alone: -1 stands
    // for both "less than a day ago" and "1 day ago". In the last case the start of validity is
    // still a second away, which overrides the count.
    const Case cases[] = {
        {notAfter - days(35), 35, "35 days left"},
        {notAfter - days(2) - 1s, 2, "2 days left"},
        {notAfter - days(2) + 1s, 1, "1 day left"},
        // The clock's milliseconds count: the day is not whole any more.
        {notAfter - days(1), 1, "1 day left"},
        {notAfter - days(1) + 1ms, 0, "less than a day left"},
        {notAfter - days(1) + 1s, 0, "less than a day left"},
        {notAfter, 0, "less than a day left"},
        {notAfter + 1ms, -1, "expired less than a day ago"},
        {notAfter + 1s, -1, "expired less than a day ago"},
        {notAfter + days(1), -1, "expired 1 day ago"},
        {notAfter + days(2) - 1s, -2, "expired 1 day ago"},
        {notAfter + days(40) + 12h, -41, "expired 40 days ago"},
        {notAfter - days(35) - 1s, 35, "not valid yet"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DaysLeft(notAfter, c.now), c.days) << c.text;
        EXPECT_EQ(DaysLeftText(facts, c.now), c.text);
    }
    const RegionalSettings regional;
    // Without a name the sentence begins at "Valid", now with a capital.
    EXPECT_EQ(ValidityText(facts, notAfter - days(35), regional),
              "UNLIMITED, valid until 4/5/26 9:05:07, 35 days left");
    EXPECT_EQ(ValidityText({"", {}, notAfter, ""}, notAfter + days(3), regional),
              "Valid until 4/5/26 9:05:07, expired 3 days ago");
}

} // namespace
} // namespace corvinel::test
