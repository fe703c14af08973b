// SPDX-License-Identifier: GPL-3.0-or-later
#include "certificate/SystemCertificateChecks.h"

#include <utility>

namespace corvinel {

// The lambdas hold `functions` and call it only when a check runs, so building the checks loads
// nothing and a Failure from the source comes out of the check itself.
CertificateChecks SystemCertificateChecks(CertificateFunctionsSource functions, WallClockOf wallClock)
{
    CertificateChecks checks;
    checks.certificate = [functions, wallClock](const std::string& block) {
        return functions().readCertificate(block, wallClock);
    };
    checks.privateKey = [functions](const std::string& block) { return functions().readsAsPrivateKey(block); };
    checks.issuedBy = [functions](const std::string& block, const std::string& caText) {
        return functions().checkIssuer(block, caText);
    };
    checks.keyBelongs = [functions](const std::string& certificate, const std::string& key) {
        return functions().keyBelongsToCertificate(certificate, key);
    };
    // The last user of `functions` may move it; a check added below this one would capture an
    // emptied source.
    checks.sha256Fingerprint = [functions = std::move(functions)](const std::string& text) {
        return functions().sha256Fingerprint(text);
    };
    return checks;
}

} // namespace corvinel
