// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_SERVICEFETCH_H
#define CORVINEL_NET_SERVICEFETCH_H

#include "net/NetModule.h"

#include <functional>
#include <memory>
#include <string>

namespace corvinel {

// The fetch function the steps take (core/Fetch.h): the module's FetchText
// trusting the system store, `extraCaFile` (empty: none) and the service CA
// the step hands over. The read limit is `readTimeoutSeconds` and the limit
// for the whole request `requestTimeoutSeconds`, each FetchText's own when
// not positive.
std::function<std::string(const std::string& url, const std::string& serviceCa)>
ServiceFetch(std::shared_ptr<const NetModule> module, std::string extraCaFile, int readTimeoutSeconds,
             int requestTimeoutSeconds);

} // namespace corvinel

#endif
