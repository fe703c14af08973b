// SPDX-License-Identifier: GPL-3.0-or-later
// Address splitting and the request head on any address: whatever the
// address holds, the head is exactly its five lines, with no CR, LF or NUL of
// the address's making, and the request target has no blank or control byte.
#include "core/Failure.h"
#include "fuzz/Property.h"
#include "net/Address.h"
#include "net/Http1.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

using namespace corvinel;

namespace {

// True when no byte is below 0x20 or equal to 0x7F, and no blank occurs unless allowed. Without
// the unsigned cast, bytes from 0x80 up could be negative and count as control bytes.
bool NoControlBytes(std::string_view text, bool blankAllowed)
{
    return std::none_of(text.begin(), text.end(), [blankAllowed](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F || (c == ' ' && !blankAllowed);
    });
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::size_t schemeEnd = url.find("://");
    // Without "://" the scheme is empty, so such an address has to be refused: the scheme check
    // after the split would fail.
    const std::string scheme = Lower(url.substr(0, schemeEnd == std::string::npos ? 0 : schemeEnd));
    Address address;
    try {
        address = SplitAddress(url);
    } catch (const Failure& failure) {
        const std::string message = failure.what();
        // The protocol message counts only when the scheme really is neither http nor https;
        // refusing a supported scheme this way is a finding.
        const bool refusedScheme =
            message.starts_with("Invalid protocol : \"") && scheme != "http" && scheme != "https";
        const bool refusedHost =
            message.starts_with("Host name resolution for \"") || message.starts_with("Connect to ");
        PROPERTY(refusedScheme || refusedHost);
        return 0;
    }
    PROPERTY(scheme == "http" || scheme == "https");
    PROPERTY(address.https == (scheme == "https"));
    PROPERTY(address.port >= 0 && address.port <= 65535);
    PROPERTY(address.target.starts_with("/"));
    PROPERTY(NoControlBytes(address.target, false));

    const std::string head = RequestHead(address);
    // The Host line is expected to carry the port's text, not its number, and no colon when that
    // text is empty.
    const std::string host = address.host + (address.portText.empty() ? "" : ":" + address.portText);
    PROPERTY(head.starts_with("GET " + address.target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: "));
    PROPERTY(head.ends_with("\r\nConnection: close\r\n\r\n"));
    // The five are the ends of the GET, Host, User-Agent and Connection lines and the empty line.
    // The checks above fix the start and end of the head, so a line break slipped in through the
    // host or target shows up here.
    PROPERTY(std::count(head.begin(), head.end(), '\r') == 5);
    PROPERTY(std::count(head.begin(), head.end(), '\n') == 5);
    PROPERTY(head.find('\0') == std::string::npos);
    return 0;
}
