// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_CREDENTIALS_H
#define CORVINEL_CORE_CREDENTIALS_H

#include "core/Certificate.h"
#include "core/ConversionState.h"
#include "core/Fetch.h"
#include "core/LocalDateTime.h"

#include <chrono>
#include <functional>
#include <string>

namespace corvinel {

// The two blocks of a credentials answer, taken out as served.
struct ClientCredentials {
    std::string certificateBody;
    std::string keyLabel; // one of PrivateKeyLabels
    std::string keyBody;
    CertificateFacts certificate;
};

// Takes the certificate and the private key out of the service's answer and
// checks that both are there, hold nothing but base64 and line breaks, and
// parse. Throws Failure naming what is wrong.
ClientCredentials ReadClientCredentials(const std::string& answer, const CertificateChecks& checks);

// How far ahead of the clock a new certificate's start may lie: the service
// backdates its certificates, but the two clocks may disagree a little.
inline constexpr int NotBeforeLeewayMinutes = 10;

// How long a new certificate must still be valid: the service's own clients
// take one as usable only with more than a day left.
inline constexpr std::chrono::hours MinimumValidityLeft{24};

// Refuses credentials that would leave a profile worse off: a key that is not
// the certificate's, a self-signed certificate, one not issued by the CA text
// (when one is given), expired, valid for no more than MinimumValidityLeft,
// or starting more than NotBeforeLeewayMinutes after now.
// A certificate naming an issuer that is not in the CA text is taken, as the
// service may sign its clients with a client CA it does not publish; but in
// place of a certificate (formerIssuer given) only from the same issuer.
void CheckNewCredentials(const ClientCredentials& credentials, const std::string* issuerCa,
                         const std::string* formerIssuer, LocalDateTime now, const CertificateChecks& checks);

// Step 4: fetches the certificate address (https only), checks the answer
// and checks it against caCertText (unless empty) and the clock read after
// the fetch; then
// stores the body in clientCertText, calls bodyStored (the window shows the
// body then), reads the clock again for certCreated and takes certExpires
// from the certificate. A failure stores nothing.
void FetchClientCredentials(ConversionState& state, const FetchFunction& fetch, const LocalClock& clock,
                            const CertificateChecks& checks, const std::function<void()>& bodyStored = {});

} // namespace corvinel

#endif
