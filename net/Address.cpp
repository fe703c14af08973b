// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Address.h"

#include "core/Chars.h"
#include "net/NetError.h"

#include <algorithm>

namespace corvinel {

namespace {

int PortNumber(const std::string& text)
{
    if (text.size() > 5 || !AllAsciiDigits(text)) {
        return 0;
    }
    const int value = std::stoi(text);
    return value <= 65535 ? value : 0;
}

// The target goes into the request line as written, so a blank, CR or LF
// from a document could split it into headers of the document's choosing;
// such bytes are sent percent-encoded, as browsers do.
std::string EscapeControls(const std::string& target)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (const unsigned char c : target) {
        if (c <= 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool HoldsBlankOrControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

} // namespace

std::string Address::hostAndPort() const
{
    return host + ":" + (portText.empty() ? std::to_string(port) : portText);
}

Address SplitAddress(const std::string& url)
{
    const std::size_t schemeEnd = url.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? std::string() : url.substr(0, schemeEnd);
    const std::string lowerScheme = AsciiLower(scheme);
    if (lowerScheme != "http" && lowerScheme != "https") {
        ThrowNetError(NetError::InvalidProtocol, scheme);
    }

    Address address;
    address.https = lowerScheme == "https";
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // Credentials in the address are never sent.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }

    const std::size_t hostEnd = authority.starts_with('[') ? authority.find(']') : authority.find(':');
    if (hostEnd == std::string::npos) {
        address.host = authority;
    } else {
        const std::size_t colon = authority[hostEnd] == ']' ? hostEnd + 1 : hostEnd;
        address.host = authority.substr(0, colon);
        if (colon < authority.size() && authority[colon] == ':') {
            address.portText = authority.substr(colon + 1);
        }
    }
    address.port = address.portText.empty() ? (address.https ? 443 : 80) : PortNumber(address.portText);
    // Host and port go into the Host line as written, so a line break there
    // would add header lines of the address's making. No such name resolves
    // and no such port connects; they fail as they would at the connection.
    if (HoldsBlankOrControl(address.host)) {
        ThrowNetError(NetError::ResolveFailed, address.host);
    }
    if (HoldsBlankOrControl(address.portText)) {
        ThrowNetError(NetError::ConnectFailed, address.hostAndPort());
    }

    const std::size_t fragment = std::min(url.find('#', authorityEnd), url.size());
    address.target = EscapeControls(url.substr(authorityEnd, fragment - authorityEnd));
    if (!address.target.starts_with('/')) {
        address.target.insert(0, "/");
    }
    return address;
}

} // namespace corvinel
