/*
 * Builds the fetch options from the settings and extra CA certificates; a read timeout of zero or
 * less leaves the FetchOptions default.
 */
#include "core/Trust.h"

#include <utility>

namespace corvinel {

FetchOptions ServiceFetchOptions(const Settings& settings, std::vector<std::string> extraCaPem)
{
    FetchOptions options;
    options.extraCaPem = std::move(extraCaPem);
    options.extraCaFile = settings.extraCaFile;
    if (settings.readTimeoutSeconds > 0) {
        options.readTimeout = std::chrono::seconds(settings.readTimeoutSeconds);
    }
    return options;
}

} // namespace corvinel
