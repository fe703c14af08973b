// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_SYSTEMSTORE_H
#define CORVINEL_NET_SYSTEMSTORE_H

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

// The choice for libcurl's built-in locations: what every https request
// trusts beside its extra authorities, except on Windows, whose certificate
// store is the system store there.
SystemStore SystemStoreForRequests();

// Whether the directory has an entry named like "5ad8a5d6.0".
bool HoldsHashedCertificates(const std::string& dir);

} // namespace corvinel

#endif
