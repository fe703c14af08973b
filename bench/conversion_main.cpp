// One conversion's four retrievals through the core, as the window runs them,
// in a process of its own (timed whole by corvinel_bench_process):
//
//   corvinel_bench_conversion PROVIDER-DOCUMENT-URL EXTRA-CA-FILE
#include "core/Capabilities.h"
#include "core/ConversionState.h"
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Provider.h"
#include "core/Settings.h"
#include "net/ServiceFetch.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvinel_bench_conversion PROVIDER-DOCUMENT-URL EXTRA-CA-FILE\n");
        return 2;
    }
    corvinel::Settings settings;
    settings.providerDocumentUrl = argv[1];
    settings.extraCaFile = argv[2];
    // The window's own fetch function: same trust, same limits.
    const corvinel::FetchFunction fetch = corvinel::ServiceFetch(settings.extraCaFile, settings.readTimeoutSeconds);
    corvinel::ConversionState state;
    try {
        corvinel::FetchProviderDocument(state, settings, fetch);
        corvinel::FetchCaCertificate(state, fetch);
        corvinel::FetchServiceDocument(state, fetch);
        corvinel::FetchClientCredentials(state, fetch, [] { return 46000.5; });
    } catch (const corvinel::Failure& failure) {
        std::fprintf(stderr, "corvinel_bench_conversion: %s\n", failure.what());
        return 1;
    }
    return 0;
}
