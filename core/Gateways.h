#ifndef CORVINEL_CORE_GATEWAYS_H
#define CORVINEL_CORE_GATEWAYS_H

#include "core/Json.h"

#include <string>
#include <vector>

namespace corvinel {

// What the service document says of one gateway beyond its host.
struct GatewayDetails {
    std::string host;
    std::string location;                // the name of its "locations" entry; empty if absent
    std::vector<std::string> protocols;  // "capabilities"/"protocols", as listed
    std::vector<std::string> ports;      // "capabilities"/"ports", as listed
};

// One entry per element of "gateways", in order. The capabilities step has
// read the hosts already; what else is missing or of another kind is left
// empty rather than failing.
std::vector<GatewayDetails> ReadGatewayDetails(const JsonDocument& serviceDocument);

} // namespace corvinel

#endif
