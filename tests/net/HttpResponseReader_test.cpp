// The response reader must give the same result however the bytes are sliced
// on their way in; the loopback cases mostly deliver a response in one piece.
#include "net/HttpResponseReader.h"

#include "core/Failure.h"

#include <gtest/gtest.h>

using namespace corvinel;

namespace {

// What reading gave: the body, or the failure's message.
struct Result {
    // Keeps a body and a failure apart even when their texts are equal.
    bool failed;
    std::string text;
    bool operator==(const Result&) const = default;
};

// GoogleTest finds this by its name and the argument's namespace, and uses it to print mismatches
// readably.
void PrintTo(const Result& result, std::ostream* out)
{
    *out << (result.failed ? "failure \"" : "body \"") << result.text << '"';
}

Result Body(std::string body) { return {false, std::move(body)}; }
Result Fails(std::string message) { return {true, std::move(message)}; }

struct Sliced {
    const char* name;
    std::string raw;
    Result expected;
};

// Feeds raw in pieces of the given size, which must not be zero, or the loop would make no
// progress.
Result Read(const std::string& raw, std::size_t slice)
{
    HttpResponseReader reader;
    try {
        // Stops feeding once the response is complete, so byte by byte the "def" after a length of
        // 3 is never passed on; in one piece the reader itself must leave it out.
        for (std::size_t at = 0; at < raw.size() && !reader.complete(); at += slice)
            reader.feed(raw.data() + at, std::min(slice, raw.size() - at));
        // Stands for the peer closing the connection. Whether that is an error depends on the
        // reader's position: it is accepted within the trailers, but not after chunk data.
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
    // In the first case the chunks "ab" plus CR and a single LF join to "ab" and CR LF, so line
    // ends inside the data must not be taken for framing.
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
    };
    for (const Sliced& c : cases) {
        SCOPED_TRACE(c.name);
        // One more than the length, so everything goes in with a single call.
        EXPECT_EQ(Read(c.raw, c.raw.size() + 1), c.expected);
        EXPECT_EQ(Read(c.raw, 1), c.expected);
    }
}
