// One conversion's four retrievals through the core, as the window runs them,
// in a process of its own (timed whole by corvinel_bench_process):
//
//   corvinel_bench_conversion PROVIDER-DOCUMENT-URL EXTRA-CA-FILE
#include "certificate/Certificate.h"
#include "certificate/IssuerRelation.h"
#include "core/Capabilities.h"
#include "core/ConversionState.h"
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Provider.h"
#include "core/Settings.h"
#include "net/ServiceFetch.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// The window's checks of the credentials (net's certificate reader), with the
// dates taken as UTC: the window converts them to local time through Qt,
// which would load Qt Core into this program for two dates.
corvinel::PemReader Reader()
{
    const auto days = [](std::chrono::sys_seconds t) {
        return 25569.0 + static_cast<double>(t.time_since_epoch().count()) / 86400.0;  // 1970-01-01
    };
    corvinel::PemReader reader;
    reader.certificate = [days](const std::string& block) -> std::optional<corvinel::CertificateFacts> {
        const std::optional<corvinel::CertificateInfo> info = corvinel::ReadCertificate(block);
        if (!info)
            return std::nullopt;
        return corvinel::CertificateFacts{info->subjectCommonName, days(info->notBefore), days(info->notAfter),
                                          info->issuerName};
    };
    reader.privateKey = [](const std::string& block) { return corvinel::ReadsAsPrivateKey(block); };
    reader.issuedBy = [](const std::string& block, const std::string& caText) {
        return corvinel::RelationOf(corvinel::CheckIssuer(block, caText));
    };
    reader.keyBelongs = [](const std::string& certificate, const std::string& key) {
        return corvinel::KeyBelongsToCertificate(certificate, key);
    };
    reader.sha256Fingerprint = [](const std::string& text) { return corvinel::Sha256Fingerprint(text); };
    return reader;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvinel_bench_conversion PROVIDER-DOCUMENT-URL EXTRA-CA-FILE\n");
        return 2;
    }
    corvinel::Settings settings;
    settings.providerDocumentUrl = argv[1];
    settings.extraCaFile = argv[2];
    // The window's own fetch function: same module, same trust, same limits.
    const corvinel::FetchFunction fetch =
        corvinel::ServiceFetch(corvinel::NetModule::ForProgram(), settings.extraCaFile, settings.readTimeoutSeconds,
                               settings.requestTimeoutSeconds);
    corvinel::ConversionState state;
    try {
        corvinel::FetchProviderDocument(state, settings, fetch);
        corvinel::FetchCaCertificate(state, fetch, Reader());
        corvinel::FetchServiceDocument(state, fetch);
        // The certificate is checked against this clock: the time now, as UTC.
        const auto now = [] {
            const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            return 25569.0 + static_cast<double>(seconds.time_since_epoch().count()) / 86400.0;
        };
        corvinel::FetchClientCredentials(state, fetch, now, Reader());
    } catch (const corvinel::Failure& failure) {
        std::fprintf(stderr, "corvinel_bench_conversion: %s\n", failure.what());
        return 1;
    }
    return 0;
}
