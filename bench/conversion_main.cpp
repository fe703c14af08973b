// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion's four retrievals through the core, as the window runs them,
// in a process of its own (timed whole by corvinel_bench_process):
//
//   corvinel_bench_conversion PROVIDER-DOCUMENT-URL EXTRA-CA-FILE
#include "certificate/SystemCertificateChecks.h"
#include "core/ConversionState.h"
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Provider.h"
#include "core/ServiceDocument.h"
#include "core/Settings.h"
#include "net/ServiceFetch.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// The window's checks of the credentials, with the dates taken as UTC: the
// window converts them to local time through Qt, which would load Qt Core
// into this program for two dates.
corvinel::LocalDateTime Utc(std::chrono::sys_seconds instant)
{
    return corvinel::LocalDateTime(instant.time_since_epoch());
}

corvinel::CertificateChecks Reader()
{
    return corvinel::SystemCertificateChecks(corvinel::LinkedCertificateFunctions, &Utc);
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
        const auto now = [] { return Utc(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())); };
        corvinel::FetchClientCredentials(state, fetch, now, Reader());
    } catch (const corvinel::Failure& failure) {
        std::fprintf(stderr, "corvinel_bench_conversion: %s\n", failure.what());
        return 1;
    }
    return 0;
}
