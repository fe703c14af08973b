// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_NETSERVICES_H
#define CORVINEL_NET_NETSERVICES_H

#include "certificate/SystemCertificateChecks.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "net/NetModule.h"

#include <memory>

namespace corvinel {

// The real services over the network module: ServiceFetch under the
// settings' trust and read limit, SystemCertificateChecks over the module's
// certificate functions, the module's connect times, and the clock given.
Services NetServices(std::shared_ptr<const NetModule> module, const Settings& settings, LocalClock clock,
                     WallClockOf wallClock);

} // namespace corvinel

#endif
