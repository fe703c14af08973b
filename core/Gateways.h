// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_GATEWAYS_H
#define CORVINEL_CORE_GATEWAYS_H

#include "core/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace corvinel {

// What the service document says of one gateway beyond its host.
struct GatewayDetails {
    std::string host;
    std::string location;                // the name of its "locations" entry; empty if absent
    std::vector<std::string> transports; // the "type" of each "capabilities"/"transport", as listed
    bool offersOpenVpn = true;           // false only when its transports leave OpenVPN out
    std::vector<std::string> protocols;  // of its OpenVPN transport, as listed
    std::vector<std::string> ports;      // of its OpenVPN transport, as listed
};

// One entry per element of "gateways", in order. The service document step has
// read the hosts already; what else is missing or of another kind is left
// empty rather than failing. Protocols and ports come from the "openvpn"
// element of "capabilities"/"transport" (API version 3) or, where there is
// none, from "capabilities" itself (API version 1, whose transports were
// plain names). A gateway whose document names no transports is taken as
// offering OpenVPN, the only one the first API knew.
std::vector<GatewayDetails> ReadGatewayDetails(const JsonDocument& serviceDocument);

// True for a port number from 1 to 65535 written in plain decimal digits.
bool IsPortText(const std::string& text);

// The ports and protocols a profile for the gateway can use: those of its
// OpenVPN transport, or the window's fixed choices where it lists none. An
// entry that is no port number, or no protocol but TCP and UDP, is left out:
// it would put something else into the profile's remote or proto line.
// Protocols are spelled as the window's list spells them.
std::vector<std::string> OpenVpnPorts(const GatewayDetails& gateway);
std::vector<std::string> OpenVpnProtocols(const GatewayDetails& gateway);

// Whether a profile for the gateway can use the wanted port and protocol
// (any it offers, where not given).
bool OffersOpenVpnOn(const GatewayDetails& gateway, const std::optional<std::string>& port,
                     const std::optional<std::string>& protocol);

struct PortAndProtocol {
    std::string port;
    std::string protocol; // "TCP" or "UDP"
};

// The port and protocol of a profile for the gateway: the wanted ones, each
// by default the first of the window's choices in the window's order of
// preference (1194, 80, 53; TCP, UDP) that the gateway offers, else the
// first it offers. Fails, naming what the gateway offers, when it does not
// offer a wanted one or offers none that a profile can use.
PortAndProtocol ChoosePortAndProtocol(const GatewayDetails& gateway, const std::optional<std::string>& port,
                                      const std::optional<std::string>& protocol);

} // namespace corvinel

#endif
