#include "core/Credentials.h"

#include "core/ProfileInput.h"
#include "core/Provider.h"
#include "core/Trust.h"
#include "net/FetchText.h"

#include <utility>

namespace corvinel {

void FetchClientCredentials(ConversionState& state, const Settings& settings, const LocalClock& clock,
                            const std::function<void()>& bodyStored)
{
    std::vector<std::string> extraCa;
    if (!state.caCertText.empty()) {
        extraCa.push_back(state.caCertText);
    }
    std::string text = FetchText(CertificateUrl(state), ServiceFetchOptions(settings, extraCa));
    RequireNoClosingTag("client certificate", text, {"</cert>", "</key>"});
    state.clientCertText = std::move(text);
    if (bodyStored) {
        bodyStored();
    }
    state.certCreated = clock();
    // A second reading, as the expiry is taken a moment after the creation.
    state.certExpires = clock() + CertificateLifetimeDays;
}

} // namespace corvinel
