#ifndef CORVINEL_SYSTEM_SYSTEMPEMREADER_H
#define CORVINEL_SYSTEM_SYSTEMPEMREADER_H

#include "core/Certificate.h"

namespace corvinel {

// Certificates and keys read with OpenSSL, the certificate's dates in the
// system's local time.
PemReader SystemPemReader();

} // namespace corvinel

#endif
