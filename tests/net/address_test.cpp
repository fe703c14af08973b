// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses taken apart and the request head built from them: nothing in an
// address can add a line of its own to the head.
#include "net/Address.h"
#include "net/Http1.h"

#include "core/Failure.h"

#include <gtest/gtest.h>

using namespace corvinel;

namespace {

const std::string Tail = "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, "
                         "like Gecko) Chrome/131.0.0.0 Safari/537.36\r\nConnection: close\r\n\r\n";

// The head, or "!" and the failure's message.
std::string HeadOf(const std::string& url)
{
    try {
        return RequestHead(SplitAddress(url));
    } catch (const Failure& failure) {
        return std::string("!") + failure.what();
    }
}

} // namespace

TEST(Address, HeadHoldsOnlyItsOwnLines)
{
    const struct {
        const char* name;
        std::string url;
        std::string expected;
    } cases[] = {
        {"port as written", "https://api.test:443/3/cert", "GET /3/cert HTTP/1.1\r\nHost: api.test:443\r\n" + Tail},
        {"target escaped", "http://h.test/a b\r\nX: 1?q=\x7F#f",
         "GET /a%20b%0D%0AX:%201?q=%7F HTTP/1.1\r\nHost: h.test\r\n" + Tail},
        {"line break in the host", "http://h.test\r\nX-Injected: 1/",
         "!Host name resolution for \"h.test\r\nX-Injected\" failed."},
        {"line feed in the port", "http://h.test:80\nX: 1/", "!Connect to h.test:80\nX: 1 failed."},
        {"tab in the host", "http://h\t.test/", "!Host name resolution for \"h\t.test\" failed."},
        {"blank in the host", "http://h .test/", "!Host name resolution for \"h .test\" failed."},
        {"line break before the credentials", "http://x\r\n@h.test/", "GET / HTTP/1.1\r\nHost: h.test\r\n" + Tail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeadOf(c.url), c.expected) << c.name;
    }
}
