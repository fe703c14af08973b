#include "core/Credentials.h"

#include "core/ProfileInput.h"
#include "core/Provider.h"

#include <utility>

namespace corvinel {

void FetchClientCredentials(ConversionState& state, const FetchFunction& fetch, const LocalClock& clock,
                            const std::function<void()>& bodyStored)
{
    std::string text = fetch(CertificateUrl(state), state.caCertText);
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
