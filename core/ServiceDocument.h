// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_SERVICEDOCUMENT_H
#define CORVINEL_CORE_SERVICEDOCUMENT_H

#include "core/ConversionState.h"
#include "core/Fetch.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace corvinel {

// The fixed choice lists and the index of each one's default entry.
inline constexpr std::array<const char*, 3> PortChoices{"53", "80", "1194"};
inline constexpr std::size_t PortDefaultIndex = 2;
inline constexpr std::array<const char*, 2> ProtocolChoices{"TCP", "UDP"};
inline constexpr std::size_t ProtocolDefaultIndex = 0;
inline constexpr std::array<const char*, 3> OsChoices{"Windows", "Linux", "macOS"};
inline constexpr std::size_t OsDefaultIndex = 0;

// Lets the window follow the gateway list while it is read: gatewaysFound
// runs once "gateways" has been found, gatewayRead for each host as read.
struct GatewayListener {
    std::function<void()> gatewaysFound;
    std::function<void(const std::string& host)> gatewayRead;
};

// What the window shows after the service document step.
struct ServiceDocumentView {
    std::string displayText;
    std::vector<std::string> gateways;
};

// Step 3: fetches the service document, reads it, stores the default choices.
ServiceDocumentView FetchServiceDocument(ConversionState& state, const FetchFunction& fetch,
                                         const GatewayListener& listener = {});
// Stores serviceDoc and the seven options; returns the gateway host list,
// which is never empty: an empty "gateways" array fails.
std::vector<std::string> ReadServiceDocument(const std::string& body, ConversionState& state,
                                             const GatewayListener& listener = {});

} // namespace corvinel

#endif
