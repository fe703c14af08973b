// SPDX-License-Identifier: GPL-3.0-or-later
// The system's authorities as files: libcurl's CA bundle and hashed folder.
#include "net/SystemStore.h"

#include <memory>

namespace corvinel {

SystemStore SystemStoreForRequests()
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    char* bundle = nullptr;
    char* dir = nullptr;
    if (curl) {
        curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &bundle);
        curl_easy_getinfo(curl.get(), CURLINFO_CAPATH, &dir);
    }
    return ChooseSystemStore(bundle ? bundle : "", dir ? dir : "");
}

CURLcode TrustSystemStore(CURL* curl)
{
    // libcurl reads its whole CA bundle for every request; where the system
    // also keeps its authorities under their subject hash, looking them up
    // there gives the same trust at a fraction of the cost.
    const SystemStore store = SystemStoreForRequests();
    CURLcode code =
        curl_easy_setopt(curl, CURLOPT_CAINFO, store.bundleFile.empty() ? nullptr : store.bundleFile.c_str());
    if (code == CURLE_OK) {
        code = curl_easy_setopt(curl, CURLOPT_CAPATH, store.hashedDir.empty() ? nullptr : store.hashedDir.c_str());
    }
    return code;
}

} // namespace corvinel
