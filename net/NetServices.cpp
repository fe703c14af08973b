// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/NetServices.h"

#include "net/ServiceFetch.h"

#include <utility>

namespace corvinel {

Services NetServices(std::shared_ptr<const NetModule> module, const Settings& settings, LocalClock clock,
                     WallClockOf wallClock)
{
    Services services;
    services.fetch =
        ServiceFetch(module, settings.extraCaFile, settings.readTimeoutSeconds, settings.requestTimeoutSeconds);
    services.checks = SystemCertificateChecks(
        [module] {
            const NetFunctions& functions = module->functions();
            return CertificateFunctions{functions.ReadCertificate, functions.ReadsAsPrivateKey, functions.CheckIssuer,
                                        functions.KeyBelongsToCertificate, functions.Sha256Fingerprint};
        },
        wallClock);
    services.connectTimes = [module](const std::vector<Endpoint>& endpoints, std::chrono::milliseconds limit) {
        return module->functions().MeasureConnectTimes(endpoints, limit);
    };
    services.clock = std::move(clock);
    return services;
}

} // namespace corvinel
