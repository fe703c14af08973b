// SPDX-License-Identifier: GPL-3.0-or-later
// The response reader must give the same result however the bytes are sliced
// on their way in; the loopback cases mostly deliver a response in one piece.
#include "net/Http1.h"

#include "core/Failure.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace corvinel;

namespace {

// What reading gave: the body, or the failure's message.
struct Result {
    bool failed;
    std::string text;
    // Compares both members, so a body that happens to read like an error message is not equal to
    // that failure.
    bool operator==(const Result&) const = default;
};

// Shows in a failed comparison which of the two kinds each side was, not just the text.
void PrintTo(const Result& result, std::ostream* out)
{
    *out << (result.failed ? "failure \"" : "body \"") << result.text << '"';
}

Result Body(std::string body)
{
    return {false, std::move(body)};
}
Result Fails(std::string message)
{
    return {true, std::move(message)};
}

// One response and the single result expected of it, however it is cut up.
struct Sliced {
    const char* name;
    std::string raw;
    Result expected;
};

// Plays the connection: feeds raw in pieces of the given size, the last one shorter if need be, so
// 5 bytes with slice 2 go in as 2, 2 and 1. Feeding stops once the reader is complete, and any
// bytes left over are not passed on.
Result Read(const std::string& raw, std::size_t slice)
{
    HttpResponseReader reader;
    try {
        for (std::size_t at = 0; at < raw.size() && !reader.complete(); at += slice)
            reader.feed(raw.data() + at, std::min(slice, raw.size() - at));
        // Stands for the peer closing the connection. A body framed by the close is finished by
        // this call, while a response cut short fails in it, as in "closed after chunk data".
        if (!reader.complete())
            reader.end();
        return Body(reader.takeBody());
    } catch (const Failure& failure) {
        return Fails(failure.what());
    }
}

} // namespace

TEST(HttpResponseReader, SameResultWholeAndByteByByte)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // In "chunks" the body's own CR and LF sit at the end of one chunk and in the next, so the
    // reader has to go by the sizes and not by line ends. The refused sizes 16777217 and hex
    // 1000001 are the same number, 16 MiB plus one. In the 404 case the length is too large as
    // well, yet the status is what must be reported.
    const Sliced cases[] = {
        {"chunks", head + "3\r\nab\r\r\n1;x=y\r\n\n\r\n0\r\n\r\n", Body("ab\r\n")},
        {"trailers cut by the close", head + "2\r\nok\r\n0\r\nX-T: 1\r\n", Body("ok")},
        {"lone CR after chunk", head + "2\r\nok\rX", Fails("Chunk line end missing")},
        {"LF alone after chunk", head + "2\r\nok\n0\r\n\r\n", Fails("Chunk line end missing")},
        {"closed after chunk data", head + "2\r\nok", Fails("Error reading data from socket")},
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", Body("abc")},
        {"coding list ending in chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, CHUNKED\r\n\r\n1\r\nq\r\n0\r\n\r\n", Body("q")},
        {"status with leading zeros", "HTTP/1.1 0302 Found\r\n\r\n", Fails("Unexpected response status code: 302")},
        {"status with padding", "HTTP/1.1  0200 OK\r\nContent-Length: 1\r\n\r\n!", Body("!")},
        {"no status code", "HTTP/1.1\r\n\r\n", Fails("Invalid response status code: ")},
        {"empty status line", "\r\n\r\n", Fails("Invalid protocol version in response: \"\"")},
        {"nothing at all", "", Fails("Error reading data from socket")},
        {"length one beyond the limit", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\nabc",
         Fails("The server's response is larger than 16 MiB.")},
        {"length of more digits than any number holds",
         "HTTP/1.1 200 OK\r\nContent-Length: 184467440737095516160000\r\n\r\nabc",
         Fails("The server's response is larger than 16 MiB.")},
        {"length with many leading zeros", "HTTP/1.1 200 OK\r\nContent-Length: 00000000000000000000003\r\n\r\nabcdef",
         Body("abc")},
        {"chunk one beyond the limit", head + "1000001\r\nabc", Fails("The server's response is larger than 16 MiB.")},
        {"length refused before the status is", "HTTP/1.1 404 Not Found\r\nContent-Length: 99999999999\r\n\r\n",
         Fails("Unexpected response status code: 404")},
        {"header lines beyond the head limit",
         "HTTP/1.1 200 OK\r\n" + std::string(70, 'X') + ": " + std::string(65536, 'v') + "\r\n\r\n",
         Fails("The server's response header is larger than 64 KiB.")},
        {"status line without end", "HTTP/1.1 200 " + std::string(65536, 'O'),
         Fails("The server's response header is larger than 64 KiB.")},
        {"trailers beyond the head limit", head + "1\r\nq\r\n0\r\n" + std::string(65537, 'T'),
         Fails("The server's response header is larger than 64 KiB.")},
    };
    for (const Sliced& c : cases) {
        SCOPED_TRACE(c.name);
        // A slice longer than the response passes it in one call. A slice of 1 puts a boundary
        // between all neighbouring bytes, including the CR and LF of a line end and the digits of
        // a size.
        EXPECT_EQ(Read(c.raw, c.raw.size() + 1), c.expected);
        EXPECT_EQ(Read(c.raw, 1), c.expected);
    }
}

// The body limit holds exactly, whatever frames the body: a body of the
// limit is read whole, one byte more fails as soon as it arrives.
TEST(HttpResponseReader, BodyLimitHoldsForEveryFraming)
{
    const std::size_t limit = HttpResponseReader::MaxBodyBytes;
    const Result tooLarge = Fails("The server's response is larger than 16 MiB.");
    // Builds a chunked response of the given body size from chunks of at most 1 MiB, whose size
    // line is "100000". The limit gives 16 of them; one byte more adds a 17th chunk of size 1, so
    // the total has to be counted across chunks, as no single one is too large.
    auto chunked = [](std::size_t size) {
        std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t left = size; left > 0;) {
            const std::size_t chunk = std::min<std::size_t>(left, 1 << 20);
            char sizeLine[32];
            std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", chunk);
            raw += sizeLine + std::string(chunk, 'c') + "\r\n";
            left -= chunk;
        }
        return raw + "0\r\n\r\n";
    };
    // Neither a length nor chunked coding, so the body lasts until the close and is completed by
    // end() in Read.
    const std::string toEnd = "HTTP/1.0 200 OK\r\n\r\n";
    const struct {
        const char* name;
        std::string raw;
        std::size_t bodySize; // 0: must fail
    } cases[] = {
        {"to the end, at the limit", toEnd + std::string(limit, 'e'), limit},
        {"to the end, one beyond", toEnd + std::string(limit + 1, 'e'), 0},
        {"chunked, at the limit", chunked(limit), limit},
        {"chunked, one beyond", chunked(limit + 1), 0},
        {"length, at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 16777216\r\n\r\n" + std::string(limit, 'l'),
         limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 KiB pieces keep the run short: byte by byte, each 16 MiB body would take over 16
        // million calls.
        const Result result = Read(c.raw, 65536);
        if (c.bodySize == 0) {
            EXPECT_EQ(result, tooLarge);
        } else {
            EXPECT_FALSE(result.failed) << result.text;
            // Only the size is compared, so a mismatch prints two numbers instead of megabytes of
            // body.
            EXPECT_EQ(result.text.size(), c.bodySize);
        }
    }
}
