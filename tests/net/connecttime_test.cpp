// SPDX-License-Identifier: GPL-3.0-or-later
// TCP connect times, measured side by side with one limit: listeners on
// loopback that accept at once, refuse, or never answer.
#include "net/ConnectTime.h"
#include "support/LoopbackServer.h"
#include "support/Ports.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvinel {
namespace {

using namespace std::chrono_literals;

TEST(ConnectTime, EachEndpointGetsItsTimeOrNothingWithinOneSharedLimit)
{
    test::LoopbackServer open(std::nullopt, "127.0.0.1");
    test::LoopbackServer openV6(std::nullopt, "::1");
    test::ClosedPort closed;
    test::FullPort silent;
    test::FullPort silentToo;
    const std::vector<Endpoint> endpoints = {
        {"127.0.0.1", open.port()},
        {"::1", openV6.port()},
        {"127.0.0.1", closed.port},
        {"127.0.0.1", silent.bound.port},
        {"127.0.0.1", silentToo.bound.port},
        {"name.invalid", 1194},
        {"127.0.0.1", 0},
    };
    const auto start = std::chrono::steady_clock::now();
    const auto times = MeasureConnectTimes(endpoints, 800ms);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(times.size(), endpoints.size());
    for (std::size_t i : {0, 1}) {
        ASSERT_TRUE(times[i].has_value()) << endpoints[i].host;
        EXPECT_GE(times[i]->count(), 0);
        EXPECT_LT(*times[i], 800ms);
    }
    for (std::size_t i = 2; i < endpoints.size(); ++i) {
        EXPECT_FALSE(times[i].has_value()) << endpoints[i].host << ":" << endpoints[i].port;
    }
    EXPECT_GE(took, 700ms) << "the silent ones are waited for";
    EXPECT_LT(took, 1500ms) << "two silent endpoints cost one limit, not two";
}

TEST(ConnectTime, OnlyAFewAreUnderWayAtATime)
{
    // One more silent endpoint than fit at once: it starts only when the
    // first ones have used up their limit, so the call takes two limits.
    // All at once it would take one, one after the other nine.
    test::FullPort silent;
    const std::vector<Endpoint> endpoints(ConnectTimesAtOnce + 1, Endpoint{"127.0.0.1", silent.bound.port});
    const auto start = std::chrono::steady_clock::now();
    const auto times = MeasureConnectTimes(endpoints, 500ms);
    const auto took = std::chrono::steady_clock::now() - start;

    for (const auto& time : times) {
        EXPECT_FALSE(time.has_value());
    }
    EXPECT_GE(took, 950ms) << "the last one waited for a free place";
    EXPECT_LT(took, 1450ms) << "the first ones ran side by side";
}

} // namespace
} // namespace corvinel
