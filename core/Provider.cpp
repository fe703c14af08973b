#include "core/Provider.h"

#include "core/Json.h"
#include "core/ProfileInput.h"

#include <utility>

namespace corvinel {

std::string ServiceDocumentUrl(const ConversionState& state)
{
    return state.apiUri + "/" + state.apiVersion + "/config/eip-service.json";
}

std::string CertificateUrl(const ConversionState& state)
{
    return state.apiUri + "/" + state.apiVersion + "/cert";
}

ProviderView FetchProviderDocument(ConversionState& state, const Settings& settings, const FetchFunction& fetch)
{
    const std::string body = fetch(settings.providerDocumentUrl, {});
    ReadProviderDocument(body, state);
    return {DocumentDisplayText(*state.providerDoc), ServiceDocumentUrl(state), CertificateUrl(state)};
}

void ReadProviderDocument(const std::string& body, ConversionState& state)
{
    state.providerDoc = ReadJsonDocument(body);
    const JsonValue& root = state.providerDoc->root();
    // Each member is stored as soon as it is read: a later missing one leaves
    // the earlier ones in place.
    state.apiUri = MemberText(root, "api_uri");
    state.apiVersion = MemberText(root, "api_version");
    state.caCertUri = MemberText(root, "ca_cert_uri");
}

void FetchCaCertificate(ConversionState& state, const FetchFunction& fetch)
{
    std::string text = fetch(state.caCertUri, {});
    RequireNoClosingTag("CA certificate", text, {"</ca>"});
    state.caCertText = std::move(text);
}

} // namespace corvinel
