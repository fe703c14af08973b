// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_CONVERSIONSTATE_H
#define CORVINEL_CORE_CONVERSIONSTATE_H

#include "core/Json.h"
#include "core/LocalDateTime.h"

#include <memory>
#include <optional>
#include <string>

namespace corvinel {

// Everything one run has retrieved from the service or chosen by the user.
// A plain record: the steps read and write its fields directly.
struct ConversionState {
    // Set with the client certificate (step 4).
    std::optional<LocalDateTime> certCreated;
    std::optional<LocalDateTime> certExpires;
    std::string caCertText;
    std::unique_ptr<JsonDocument> providerDoc;
    std::unique_ptr<JsonDocument> serviceDoc;
    std::string clientCertText;
    std::string apiUri;
    std::string apiVersion;
    std::string caCertUri;
    std::string optDev;
    std::string optCipher;
    std::string optTlsCipher;
    std::string optTlsVersionMin;
    std::string optAuth;
    std::string optKeepAlive;
    std::string optVerb;
    std::string selGateway;
    std::string selPort;
    std::string selProto;
    std::string selOS;
    std::string renewFileName;
};

} // namespace corvinel

#endif
