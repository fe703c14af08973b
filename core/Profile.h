// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_PROFILE_H
#define CORVINEL_CORE_PROFILE_H

#include "core/ConversionState.h"
#include "core/RegionalSettings.h"
#include "core/Settings.h"

#include <optional>
#include <string>
#include <vector>

namespace corvinel {

// The 46-line template with the author and project page filled in, lines
// joined by CR LF, no line end after the last line.
std::string ProfileTemplate(const Settings& settings);

// The two lines appended for Linux.
inline constexpr const char* ResolvConfHookLines[2] = {"up /etc/openvpn/update-resolv-conf",
                                                       "down /etc/openvpn/update-resolv-conf"};

// The line appended for Windows: no name lookups outside the tunnel, where
// Windows would ask every network's resolver at once. Marked optional, since
// OpenVPN elsewhere stops at an option it does not know and a profile saved
// for Windows may well end up on another system.
inline constexpr const char* BlockOutsideDnsLine = "setenv opt block-outside-dns";

// How long OpenVPN waits for a gateway's first answer before it tries the
// next remote of a profile with fallback gateways (its default is 120).
inline constexpr const char* FallbackPollTimeoutLine = "server-poll-timeout 10";

// The first label of a gateway host name; empty when there is no dot or the
// name begins with one.
std::string HostShortName(const std::string& gateway);

// The profile text, or nothing when something retrieved is still missing.
// Fallback gateways, tried in order after selGateway on the same port and
// protocol, come as further remote lines; the profile then checks that the
// gateway's certificate is one of the service's (remote-cert-tls and the
// service CA) rather than naming one host with verify-x509-name.
std::optional<std::string> RenderProfile(const ConversionState& state, const Settings& settings,
                                         const RegionalSettings& regional,
                                         const std::vector<std::string>& fallbackGateways = {});

} // namespace corvinel

#endif
