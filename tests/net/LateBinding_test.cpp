// libcurl, and the many libraries it brings, is loaded by the first request,
// not with the program.
#include "net/FetchText.h"

#include "core/Failure.h"
#include "support/Ports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace corvinel;
using namespace corvinel::test;

namespace {

bool Mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(library) != std::string::npos)
            return true;
    }
    return false;
}

// Read before main, so before any test of this process has made a request.
const bool libcurlAtStart = Mapped("/libcurl.so");

TEST(LateBinding, LibcurlComesWithTheFirstRequest)
{
#ifndef __linux__
    GTEST_SKIP() << "libcurl is loaded late on Linux only; elsewhere it is linked into the program";
#endif
    EXPECT_FALSE(libcurlAtStart);
    ClosedPort closed;
    try {
        FetchText("https://127.0.0.1:" + std::to_string(closed.port) + "/");
        ADD_FAILURE() << "a request to a closed port succeeded";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "Connect to 127.0.0.1:" + std::to_string(closed.port) + " failed.");
    }
    EXPECT_TRUE(Mapped("/libcurl.so"));
}

} // namespace
