// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CERTIFICATE_SYSTEMCERTIFICATECHECKS_H
#define CORVINEL_CERTIFICATE_SYSTEMCERTIFICATECHECKS_H

#include "certificate/Certificate.h"
#include "core/Certificate.h"
#include "core/LocalDateTime.h"

#include <functional>

namespace corvinel {

// Where the OpenSSL functions come from, asked on every read: the network
// module loads the library on first use and throws Failure when it cannot,
// which then fails the read as it fails a request.
using CertificateFunctionsSource = std::function<CertificateFunctions()>;

// Certificates and keys read with OpenSSL, the certificate's dates through
// `wallClock`.
CertificateChecks SystemCertificateChecks(CertificateFunctionsSource functions, WallClockOf wallClock);

} // namespace corvinel

#endif
