#include "core/Credentials.h"

#include "core/Provider.h"
#include "core/Trust.h"
#include "net/FetchText.h"

namespace corvinel {

void FetchClientCredentials(ConversionState& state, const Settings& settings, const LocalClock& clock,
                            const std::function<void()>& bodyStored)
{
    std::vector<std::string> extraCa;
    if (!state.caCertText.empty()) {
        extraCa.push_back(state.caCertText);
    }
    state.clientCertText = FetchText(CertificateUrl(state), ServiceFetchOptions(settings, extraCa));
    if (bodyStored) {
        bodyStored();
    }
    state.certCreated = clock();
    // A second reading, as the expiry is taken a moment after the creation.
    state.certExpires = clock() + CertificateLifetimeDays;
}

} // namespace corvinel
