// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP/1.1 response reader on any bytes, fed in slices whose sizes come
// from the input and then ended: the outcome must not depend on the slicing.
#include "core/Failure.h"
#include "fuzz/Property.h"
#include "net/Http1.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace corvinel;

namespace {

struct Outcome {
    std::string body;
    std::string failure;
    bool operator==(const Outcome&) const = default;
};

Outcome Read(std::string_view raw, const std::vector<std::size_t>& slices)
{
    HttpResponseReader reader;
    Outcome out;
    try {
        std::size_t at = 0;
        for (std::size_t i = 0; at < raw.size(); ++i) {
            const std::size_t n = std::min(slices[i % slices.size()], raw.size() - at);
            reader.feed(raw.data() + at, n);
            at += n;
        }
        if (!reader.complete()) {
            reader.end();
        }
        PROPERTY(reader.complete());
        // Bytes after a complete response are ignored.
        reader.feed("HTTP/1.1 500 X\r\n\r\n", 18);
        reader.end();
        out.body = reader.takeBody();
    } catch (const Failure& failure) {
        out.failure = failure.what();
        PROPERTY(!out.failure.empty());
    }
    PROPERTY(out.body.size() <= HttpResponseReader::MaxBodyBytes);
    return out;
}

bool KnownMessage(std::string_view m)
{
    auto starts = [m](std::string_view p) { return m.substr(0, p.size()) == p; };
    return m.empty() || m == "Error reading data from socket" || m == "Chunk line end missing" ||
           starts("Invalid protocol version in response: \"") || starts("Invalid response status code: ") ||
           starts("Unexpected response status code: ") || m == "The server's response is larger than 16 MiB." ||
           m == "The server's response header is larger than 64 KiB.";
}

} // namespace

// Input: one byte giving the number of slice sizes (up to 8), those sizes
// (one byte each, 0 standing for 1), then the response bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(data[0] % 9, size - 1);
    std::vector<std::size_t> slices;
    for (std::size_t i = 0; i < count; ++i) {
        slices.push_back(std::max<std::size_t>(data[1 + i], 1));
    }
    if (slices.empty()) {
        slices.push_back(1);
    }
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);

    const Outcome sliced = Read(raw, slices);
    PROPERTY(KnownMessage(sliced.failure));
    const Outcome whole = Read(raw, {raw.size() + 1});
    PROPERTY(sliced == whole);
    return 0;
}
