// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Credentials.h"

#include "core/Failure.h"
#include "core/Pem.h"
#include "core/ProfileInput.h"
#include "core/Provider.h"

#include <chrono>
#include <utility>

namespace corvinel {
namespace {

bool Blank(const std::string& body)
{
    return body.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

ClientCredentials ReadClientCredentials(const std::string& answer, const CertificateChecks& checks)
{
    // A profile with an empty or broken block can never connect, and a
    // renewal with one would overwrite working credentials: refuse both here.
    ClientCredentials credentials;
    credentials.certificateBody = ExtractPemBody(answer, CertificateLabel);
    if (Blank(credentials.certificateBody)) {
        throw Failure("The service's answer holds no client certificate.");
    }
    int keyForms = 0;
    for (const std::string_view label : PrivateKeyLabels) {
        keyForms += HasPemBegin(answer, label) ? 1 : 0;
    }
    if (keyForms > 1) {
        throw Failure("The service's answer holds more than one private key.");
    }
    credentials.keyLabel = PrivateKeyLabelOf(answer);
    credentials.keyBody = ExtractPemBody(answer, credentials.keyLabel);
    if (Blank(credentials.keyBody)) {
        throw Failure("The service's answer holds no private key.");
    }
    // A body goes into the profile as it stands, so it must be what a PEM
    // body is and nothing more: a second boundary, a header line or anything
    // else would go in with it.
    const std::optional<CertificateFacts> facts =
        IsBase64Lines(credentials.certificateBody)
            ? checks.certificate(RebuildPemBlock(CertificateLabel, credentials.certificateBody))
            : std::nullopt;
    if (!facts) {
        throw Failure("The client certificate in the service's answer cannot be read.");
    }
    credentials.certificate = *facts;
    if (!IsBase64Lines(credentials.keyBody) ||
        !checks.privateKey(RebuildPemBlock(credentials.keyLabel, credentials.keyBody))) {
        throw Failure("The private key in the service's answer cannot be read.");
    }
    return credentials;
}

void CheckNewCredentials(const ClientCredentials& credentials, const std::string* issuerCa,
                         const std::string* formerIssuer, LocalDateTime now, const CertificateChecks& checks)
{
    const std::string certificate = RebuildPemBlock(CertificateLabel, credentials.certificateBody);
    if (!checks.keyBelongs(certificate, RebuildPemBlock(credentials.keyLabel, credentials.keyBody))) {
        throw Failure("The private key in the service's answer does not belong to its client certificate.");
    }
    // Its own issuer, it vouches for nothing: the service's gateways never
    // take it, whatever the CA text holds.
    if (credentials.certificate.selfIssued) {
        throw Failure("The client certificate in the service's answer is self-signed, not issued by the service.");
    }
    if (issuerCa) {
        switch (checks.issuedBy(certificate, *issuerCa)) {
        case IssuerRelation::IssuedByCa:
            break;
        case IssuerRelation::OtherIssuer:
            if (formerIssuer && *formerIssuer != credentials.certificate.issuer) {
                throw Failure("The client certificate in the service's answer was issued by another CA than the "
                              "certificate it would replace.");
            }
            break;
        case IssuerRelation::NotIssuedByCa:
            throw Failure("The client certificate in the service's answer was not issued by the service's CA "
                          "certificate.");
        }
    }
    if (credentials.certificate.notAfter <= now) {
        throw Failure("The client certificate in the service's answer has expired.");
    }
    if (credentials.certificate.notAfter - now <= MinimumValidityLeft) {
        throw Failure("The client certificate in the service's answer runs out within a day.");
    }
    if (credentials.certificate.notBefore > now + std::chrono::minutes(NotBeforeLeewayMinutes)) {
        throw Failure("The client certificate in the service's answer is not valid yet.");
    }
}

void FetchClientCredentials(ConversionState& state, const FetchFunction& fetch, const LocalClock& clock,
                            const CertificateChecks& checks, const std::function<void()>& bodyStored)
{
    const std::string url = CertificateUrl(state);
    RequireHttps("client certificate", url);
    std::string text = fetch(url, state.caCertText);
    RequireNoClosingTag("client certificate", text, {"</cert>", "</key>"});
    const ClientCredentials credentials = ReadClientCredentials(text, checks);
    // An empty CA text leaves nothing to check against, and no profile can be
    // made without one: generation refuses then.
    CheckNewCredentials(credentials, state.caCertText.empty() ? nullptr : &state.caCertText, nullptr, clock(), checks);
    state.clientCertText = std::move(text);
    if (bodyStored) {
        bodyStored();
    }
    state.certCreated = clock();
    state.certExpires = credentials.certificate.notAfter;
}

} // namespace corvinel
