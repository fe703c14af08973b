// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_SYSTEMSTORE_H
#define CORVINEL_NET_SYSTEMSTORE_H

#include <curl/curl.h>

#include <string>

namespace corvinel {

// Where the system's trusted certificate authorities are read from; an empty
// text means "not used".
struct SystemStore {
    std::string bundleFile;
    std::string hashedDir;
};

// Given a bundle file and a directory: the directory alone when it holds
// certificates under their subject hash, since OpenSSL then opens only the
// issuer it looks for instead of parsing the whole bundle; otherwise both as
// given (a system with a bundle only).
SystemStore ChooseSystemStore(const std::string& bundleFile, const std::string& hashedDir);

// Where requests find the system's authorities when they are files: the
// choice for libcurl's built-in locations. Empty on a system whose
// authorities are not files (Windows' certificate store).
SystemStore SystemStoreForRequests();

// Makes an https handle trust the system's authorities, by the platform's own
// facility: CA files (SystemStoreCaFiles.cpp) or the Windows certificate
// store (SystemStoreWindows.cpp). CURLE_OK, or libcurl's code for an option
// it refused.
CURLcode TrustSystemStore(CURL* curl);

// Whether the directory has an entry named like "5ad8a5d6.0".
bool HoldsHashedCertificates(const std::string& dir);

} // namespace corvinel

#endif
