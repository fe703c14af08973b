#ifndef CORVINEL_CORE_PROFILE_H
#define CORVINEL_CORE_PROFILE_H

#include "core/ConversionState.h"
#include "core/RegionalSettings.h"
#include "core/Settings.h"

#include <optional>
#include <string>

namespace corvinel {

// The 46-line template with the author and project page filled in, lines
// joined by CR LF, no line end after the last line.
std::string ProfileTemplate(const Settings& settings);

// The two lines appended for Linux.
inline constexpr const char* ResolvConfHookLines[2] = {"up /etc/openvpn/update-resolv-conf",
                                                       "down /etc/openvpn/update-resolv-conf"};

// The first label of a gateway host name; empty when there is no dot or the
// name begins with one.
std::string HostShortName(const std::string& gateway);

// The profile text, or nothing when something retrieved is still missing.
std::optional<std::string> RenderProfile(const ConversionState& state, const Settings& settings,
                                         const RegionalSettings& regional);

} // namespace corvinel

#endif
