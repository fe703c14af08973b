// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ServiceDocument.h"

#include "core/Failure.h"
#include "core/Json.h"
#include "core/ProfileInput.h"
#include "core/Provider.h"

namespace corvinel {

// Fetches the service document and takes from it the OpenVPN options and the gateway hosts a
// profile is built with. FetchServiceDocument needs the API address and the CA text that the
// provider steps left in the state; it hands the body to ReadServiceDocument, which stores the
// options and reports hosts to the listener, and then sets the default selections.
ServiceDocumentView FetchServiceDocument(ConversionState& state, const FetchFunction& fetch,
                                         const GatewayListener& listener)
{
    // The API host's certificate is issued by the service's own CA, which the
    // CA certificate step fetched.
    const std::string body = fetch(ServiceDocumentUrl(state), state.caCertText);
    std::vector<std::string> gateways = ReadServiceDocument(body, state, listener);
    // front() relies on ReadServiceDocument having refused an empty list, and has to come before
    // the list is moved into the result.
    state.selGateway = gateways.front();
    // Each successful fetch resets the selections, here to port 1194, at index 2.
    state.selPort = PortChoices[PortDefaultIndex];
    state.selProto = ProtocolChoices[ProtocolDefaultIndex];
    state.selOS = OsChoices[OsDefaultIndex];
    return {DocumentDisplayText(*state.serviceDoc), std::move(gateways)};
}

std::vector<std::string> ReadServiceDocument(const std::string& body, ConversionState& state,
                                             const GatewayListener& listener)
{
    // Stored before its members are checked, so a failure further down leaves the new document in
    // the state.
    state.serviceDoc = ReadJsonDocument(body);
    const JsonValue& root = state.serviceDoc->root();
    const JsonValue& options = AsObject(Member(root, "openvpn_configuration"));
    state.optDev = OneLineValue("dev", MemberText(options, "dev"));
    state.optCipher = OneLineValue("cipher", MemberText(options, "cipher"));
    state.optTlsCipher = OneLineValue("tls-cipher", MemberText(options, "tls-cipher"));
    state.optTlsVersionMin = OneLineValue("tls-version-min", MemberText(options, "tls-version-min"));
    state.optAuth = OneLineValue("auth", MemberText(options, "auth"));
    state.optKeepAlive = OneLineValue("keepalive", MemberText(options, "keepalive"));
    state.optVerb = OneLineValue("verb", MemberText(options, "verb"));

    const JsonValue& list = AsArray(Member(root, "gateways"));
    if (list.size() == 0) {
        // A profile without a remote host would be useless. Failing before
        // the listener hears of the list leaves the window's list as it was.
        throw Failure("The service document lists no gateways.");
    }
    // Either callback may be unset, as in the default listener, and calling an empty std::function
    // throws.
    if (listener.gatewaysFound) {
        listener.gatewaysFound();
    }
    std::vector<std::string> hosts;
    hosts.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Hosts keep the document's order, duplicates included. If the third entry fails, the
        // listener has already heard of two, though no list is returned.
        hosts.push_back(OneLineValue("host", MemberText(AsObject(list.element(i)), "host")));
        if (listener.gatewayRead) {
            listener.gatewayRead(hosts.back());
        }
    }
    return hosts;
}

} // namespace corvinel
