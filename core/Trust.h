#ifndef CORVINEL_CORE_TRUST_H
#define CORVINEL_CORE_TRUST_H

#include "core/Settings.h"
#include "net/FetchText.h"

#include <string>
#include <vector>

namespace corvinel {

// Request options for the service: the system store, the settings' extra CA
// file and the given CA certificates (such as the one the provider step
// fetched) are trusted; the read limit comes from the settings.
FetchOptions ServiceFetchOptions(const Settings& settings, std::vector<std::string> extraCaPem = {});

} // namespace corvinel

#endif
