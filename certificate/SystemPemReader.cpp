/*
 * Fills a PemReader with lambdas that ask the source for the certificate functions at each call
 * and pass the texts on, reading dates through the given wall clock.
 */
#include "certificate/SystemPemReader.h"

#include <utility>

namespace corvinel {

PemReader SystemPemReader(CertificateFunctionsSource functions, WallClockOf wallClock)
{
    PemReader reader;
    reader.certificate = [functions, wallClock](const std::string& block) {
        return functions().readCertificate(block, wallClock);
    };
    reader.privateKey = [functions](const std::string& block) { return functions().readsAsPrivateKey(block); };
    reader.issuedBy = [functions](const std::string& block, const std::string& caText) {
        return functions().checkIssuer(block, caText);
    };
    reader.keyBelongs = [functions](const std::string& certificate, const std::string& key) {
        return functions().keyBelongsToCertificate(certificate, key);
    };
    // Moves the source, so it has to stay the last capture; the lambdas above need their copies
    // first.
    reader.sha256Fingerprint = [functions = std::move(functions)](const std::string& text) {
        return functions().sha256Fingerprint(text);
    };
    return reader;
}

} // namespace corvinel
