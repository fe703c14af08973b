// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_PROVIDER_H
#define CORVINEL_CORE_PROVIDER_H

#include "core/Certificate.h"
#include "core/ConversionState.h"
#include "core/Fetch.h"
#include "core/Settings.h"

#include <string>

namespace corvinel {

// What the window shows after the provider step.
struct ProviderView {
    std::string displayText;        // DocumentDisplayText of providerDoc
    std::string serviceDocumentUrl; // apiUri + "/" + apiVersion + "/config/eip-service.json"
    std::string certificateUrl;     // apiUri + "/" + apiVersion + "/cert"
};

std::string ServiceDocumentUrl(const ConversionState& state);
std::string CertificateUrl(const ConversionState& state);

// Step 1: fetches settings.providerDocumentUrl and reads it into the state.
ProviderView FetchProviderDocument(ConversionState& state, const Settings& settings, const FetchFunction& fetch);
// Reads a provider document body: stores providerDoc, then apiUri, apiVersion
// and caCertUri, each as soon as it has been read.
void ReadProviderDocument(const std::string& body, ConversionState& state);

// Step 2: fetches caCertUri (https only); the body must be one or more PEM
// certificates and nothing else. Stores the body in caCertText; but when the
// provider document has a "ca_cert_fingerprint" ("SHA256: " and 64
// hexadecimal digits), one of them must have it, and caCertText holds that
// one alone, its block as served with the line break after it.
void FetchCaCertificate(ConversionState& state, const FetchFunction& fetch, const CertificateChecks& checks);

// Throws Failure "The <what> must be fetched over https, not from "<url>"."
// for any other scheme: the CA and the credentials are not to be read or
// changed on the way.
void RequireHttps(const std::string& what, const std::string& url);

} // namespace corvinel

#endif
