// SPDX-License-Identifier: GPL-3.0-or-later
// Every failure kind and the exact text the user sees for it.
#include "net/NetError.h"

#include "core/Failure.h"

#include <gtest/gtest.h>

using namespace corvinel;

TEST(NetError, EveryKindHasItsExactMessage)
{
    // All messages are joined into one text, so a kind that is added, dropped or moved in
    // AllNetErrors changes the result, as does any altered wording. "D" and "L" mark where the two
    // arguments land; the second appears only in the request time limit.
    std::string listed;
    for (const NetError kind : AllNetErrors)
        listed += NetErrorMessage(kind, "D", "L") + "\n";
    EXPECT_EQ(listed, "Invalid protocol : \"D\"\n"
                      "Host name resolution for \"D\" failed.\n"
                      "Connect to D failed.\n"
                      "Connection to D timed out.\n"
                      "Could not initialize OpenSSL library\n"
                      "Error reading data from socket\n"
                      "Timed out reading from D.\n"
                      "The request to D took longer than L.\n"
                      "Invalid protocol version in response: \"D\"\n"
                      "Invalid response status code: D\n"
                      "Unexpected response status code: D\n"
                      "Chunk line end missing\n"
                      "The server's response is larger than D.\n"
                      "The server's response header is larger than D.\n");
}

TEST(NetError, ThrowCarriesTheMessage)
{
    try {
        // Checks that the thrown Failure carries the same wording as the table above, with the
        // detail filled in.
        ThrowNetError(NetError::ConnectFailed, "riseup.net:443");
        // Reached only if the call returns, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "no failure thrown";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Connect to riseup.net:443 failed.");
    }
}
