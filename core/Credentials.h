#ifndef CORVINEL_CORE_CREDENTIALS_H
#define CORVINEL_CORE_CREDENTIALS_H

#include "core/Certificate.h"
#include "core/ConversionState.h"
#include "core/Fetch.h"
#include "core/LocalDateTime.h"

#include <functional>
#include <string>

namespace corvinel {

// The two blocks of a credentials answer, taken out as served.
struct ClientCredentials {
    std::string certificateBody;
    std::string keyLabel;  // one of PrivateKeyLabels
    std::string keyBody;
    CertificateFacts certificate;
};

// Takes the certificate and the private key out of the service's answer and
// checks that both are there and parse. Throws Failure naming what is wrong.
ClientCredentials ReadClientCredentials(const std::string& answer, const PemReader& reader);

// Step 4: fetches the certificate address and checks the answer; then stores
// the body in clientCertText, calls bodyStored (the window shows the body
// then), reads the clock for certCreated and takes certExpires from the
// certificate. A failure stores nothing.
void FetchClientCredentials(ConversionState& state, const FetchFunction& fetch, const LocalClock& clock,
                            const PemReader& reader, const std::function<void()>& bodyStored = {});

} // namespace corvinel

#endif
