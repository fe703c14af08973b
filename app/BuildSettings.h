#ifndef CORVINEL_APP_BUILDSETTINGS_H
#define CORVINEL_APP_BUILDSETTINGS_H

#include "core/Settings.h"

#include <string>
#include <string_view>

namespace corvinel {

// The settings fixed when the program is built (the CORVINEL_* CMake cache
// variables, see cmake/Settings.cmake). One table maps each key to its name
// and value.
enum class SettingKey {
    ProviderDocumentUrl,
    RenewalCertUrl,
    GeneratorAuthor,
    ProjectPageUrl,
    ServiceVpnPageUrl,
    OpenVpnDownloadsUrl,
    TunnelblickUrl,
    ExtraCaFile,
    ReadTimeoutSeconds,
};

// The CMake name of a setting, e.g. "CORVINEL_PROVIDER_DOCUMENT_URL".
std::string_view SettingName(SettingKey key);
// The value the program was built with, as text.
std::string_view SettingValue(SettingKey key);

// All of them, ready for the window.
Settings BuildSettings();

} // namespace corvinel

#endif
