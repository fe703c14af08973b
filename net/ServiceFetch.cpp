// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ServiceFetch.h"

#include <chrono>
#include <utility>

namespace corvinel {

std::function<std::string(const std::string& url, const std::string& serviceCa)>
ServiceFetch(std::shared_ptr<const NetModule> module, std::string extraCaFile, int readTimeoutSeconds,
             int requestTimeoutSeconds)
{
    FetchOptions options;
    options.extraCaFile = std::move(extraCaFile);
    if (readTimeoutSeconds > 0) {
        options.readTimeout = std::chrono::seconds(readTimeoutSeconds);
    }
    if (requestTimeoutSeconds > 0) {
        options.requestTimeout = std::chrono::seconds(requestTimeoutSeconds);
    }
    return [module = std::move(module), options](const std::string& url, const std::string& serviceCa) {
        FetchOptions request = options;
        if (!serviceCa.empty()) {
            request.extraCaPem.push_back(serviceCa);
        }
        return module->functions().FetchText(url, request);
    };
}

} // namespace corvinel
