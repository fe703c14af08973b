#ifndef CORVINEL_CORE_CREDENTIALS_H
#define CORVINEL_CORE_CREDENTIALS_H

#include "core/ConversionState.h"
#include "core/Fetch.h"
#include "core/LocalDateTime.h"

#include <functional>

namespace corvinel {

// How long the profile says the credentials last.
inline constexpr int CertificateLifetimeDays = 84;

// Step 4: fetches the certificate address, stores the body in clientCertText,
// calls bodyStored (the window shows the body then), and only after that reads
// the clock twice for certCreated and certExpires.
void FetchClientCredentials(ConversionState& state, const FetchFunction& fetch, const LocalClock& clock,
                            const std::function<void()>& bodyStored = {});

} // namespace corvinel

#endif
