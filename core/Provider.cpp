// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Provider.h"

#include "core/Chars.h"
#include "core/Failure.h"
#include "core/Json.h"
#include "core/Pem.h"
#include "core/ProfileInput.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvinel {

// Turns a service's provider document into the addresses and the CA text that later steps take
// from ConversionState. FetchProviderDocument leaves the parsing to ReadProviderDocument, which
// fills in the API address, its version and the CA address; the URL builders and
// FetchCaCertificate work from those values, so the document has to be read first.
// FetchCaCertificate stores its text only once its checks have passed, and a refused value is
// thrown as Failure.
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
    // No service CA goes with this request: its address is only learned from the answer.
    const std::string body = fetch(settings.providerDocumentUrl, {});
    ReadProviderDocument(body, state);
    // Both URLs need the members just read; with an api_version of 3 they end in
    // /3/config/eip-service.json and /3/cert.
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

namespace {

// The 64 hexadecimal digits of a "SHA256: <hex>" member, in lower case.
std::string ExpectedFingerprint(const std::string& member)
{
    constexpr std::string_view Prefix = "SHA256: ";
    // substr throws when the offset lies beyond the end, hence the cap: a member of 3 characters
    // gives an offset of 3 and no digits.
    const std::string_view digits = std::string_view(member).substr(std::min(member.size(), Prefix.size()));
    // A valid member has 72 characters: 8 of prefix and 64 digits.
    bool hex = member.starts_with(Prefix) && digits.size() == 64;
    for (const char c : digits) {
        hex = hex && HexDigitValue(c) >= 0;
    }
    if (!hex) {
        throw Failure("The provider document's \"ca_cert_fingerprint\" is not \"SHA256: \" followed by 64 "
                      "hexadecimal digits: \"" +
                      member + "\".");
    }
    // FetchCaCertificate compares fingerprints as plain strings, so both sides have to be in lower
    // case.
    return AsciiLower(std::string(digits));
}

} // namespace

void RequireHttps(const std::string& what, const std::string& url)
{
    // The scheme may be written in either case. A URL shorter than 8 characters is compared whole
    // and refused, an empty one too.
    if (AsciiLower(url.substr(0, 8)) != "https://") {
        throw Failure("The " + what + " must be fetched over https, not from \"" + url + "\".");
    }
}

void FetchCaCertificate(ConversionState& state, const FetchFunction& fetch, const CertificateChecks& checks)
{
    RequireHttps("CA certificate", state.caCertUri);
    // Worked out before the fetch, so a malformed fingerprint fails without a request. It stays
    // empty when the document has no such member, and then no fingerprint is compared.
    std::optional<std::string> expected;
    if (state.providerDoc && state.providerDoc->root().find("ca_cert_fingerprint")) {
        expected = ExpectedFingerprint(MemberText(state.providerDoc->root(), "ca_cert_fingerprint"));
    }
    std::string text = fetch(state.caCertUri, {});
    // A closing tag within the text would end the profile's <ca> block early.
    RequireNoClosingTag("CA certificate", text, {"</ca>"});
    // The text is what the profile trusts: anything but certificates in it
    // would go into its <ca> block too.
    const std::optional<std::vector<std::string_view>> blocks = CertificateBlocksOnly(text);
    if (!blocks) {
        throw Failure("The CA certificate holds text other than PEM certificate blocks.");
    }
    if (blocks->empty()) {
        throw Failure("The service's answer holds no CA certificate.");
    }
    // Kept in the order of the blocks, so that an index here finds the same certificate there.
    std::vector<std::string> fingerprints;
    for (const std::string_view block : *blocks) {
        const std::optional<std::string> fingerprint = checks.sha256Fingerprint(std::string(block));
        if (!fingerprint) {
            throw Failure("The CA certificate cannot be read.");
        }
        fingerprints.push_back(*fingerprint);
    }
    if (expected) {
        // Of several, as while the service rotates its CA, the profile trusts
        // only the one the provider document vouches for, as it was served.
        const auto pinned = std::find(fingerprints.begin(), fingerprints.end(), *expected);
        if (pinned == fingerprints.end()) {
            std::string actual;
            for (const std::string& fingerprint : fingerprints) {
                actual += (actual.empty() ? "" : ", ") + fingerprint;
            }
            throw Failure(fingerprints.size() == 1 ? "The CA certificate's SHA-256 fingerprint is " + actual +
                                                         ", but the provider document gives " + *expected + "."
                                                   : "The CA certificates' SHA-256 fingerprints are " + actual +
                                                         ", but the provider document gives " + *expected + ".");
        }
        // The blocks are views into text, so the chosen one is copied to a new string before text
        // is replaced. A match on the second fingerprint gives offset 1 and so the second block.
        text = std::string((*blocks)[static_cast<std::size_t>(pinned - fingerprints.begin())]);
    }
    // Stored last: a failure above leaves the earlier caCertText as it was.
    state.caCertText = std::move(text);
}

} // namespace corvinel
