// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/SystemStore.h"

#include <filesystem>
#include <system_error>

namespace corvinel {

namespace {

// Eight hex digits, a dot and a sequence number: the names c_rehash and
// update-ca-certificates give certificates (".r0" and the like are CRLs).
bool IsHashedCertificateName(const std::string& name)
{
    if (name.size() < 10 || name[8] != '.') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 8) {
            continue;
        }
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        const bool hex = digit || (c >= 'a' && c <= 'f');
        if (i < 8 ? !hex : !digit) {
            return false;
        }
    }
    return true;
}

} // namespace

bool HoldsHashedCertificates(const std::string& dir)
{
    if (dir.empty()) {
        return false;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (IsHashedCertificateName(it->path().filename().string())) {
            return true;
        }
    }
    return false;
}

SystemStore ChooseSystemStore(const std::string& bundleFile, const std::string& hashedDir)
{
    if (HoldsHashedCertificates(hashedDir)) {
        return {"", hashedDir};
    }
    return {bundleFile, hashedDir};
}

} // namespace corvinel
