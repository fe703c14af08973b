// SPDX-License-Identifier: GPL-3.0-or-later
// The system's authorities in the Windows certificate store.
#include "net/SystemStore.h"

namespace corvinel {

SystemStore SystemStoreForRequests()
{
    return {};
}

CURLcode TrustSystemStore(CURL* curl)
{
    // OpenSSL builds of libcurl bring no CA bundle on Windows; libcurl reads
    // the store itself.
    return curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

} // namespace corvinel
