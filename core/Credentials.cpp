#include "core/Credentials.h"

#include "core/Failure.h"
#include "core/Pem.h"
#include "core/ProfileInput.h"
#include "core/Provider.h"

#include <utility>

namespace corvinel {
namespace {

bool Blank(const std::string& body)
{
    return body.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

ClientCredentials ReadClientCredentials(const std::string& answer, const PemReader& reader)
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
    const std::optional<CertificateFacts> facts =
        reader.certificate(RebuildPemBlock(CertificateLabel, credentials.certificateBody));
    if (!facts) {
        throw Failure("The client certificate in the service's answer cannot be read.");
    }
    credentials.certificate = *facts;
    if (!reader.privateKey(RebuildPemBlock(credentials.keyLabel, credentials.keyBody))) {
        throw Failure("The private key in the service's answer cannot be read.");
    }
    return credentials;
}

void FetchClientCredentials(ConversionState& state, const FetchFunction& fetch, const LocalClock& clock,
                            const PemReader& reader, const std::function<void()>& bodyStored)
{
    std::string text = fetch(CertificateUrl(state), state.caCertText);
    RequireNoClosingTag("client certificate", text, {"</cert>", "</key>"});
    const ClientCredentials credentials = ReadClientCredentials(text, reader);
    state.clientCertText = std::move(text);
    if (bodyStored) {
        bodyStored();
    }
    state.certCreated = clock();
    state.certExpires = credentials.certificate.notAfter;
}

} // namespace corvinel
