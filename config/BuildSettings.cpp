// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/BuildSettings.h"

#include <string>

namespace corvinel {

// Expands the CORVINEL_SETTINGS table once per function, each time with a different row macro: to
// fill a Settings, to list it as name and text pairs, or to set one field by name. A row's kind,
// Text or Seconds, is pasted onto a macro prefix to pick the conversion, so a further kind needs a
// helper in all three functions.
Settings BuildSettings()
{
    Settings settings;
#define CORVINEL_BUILD_SETTING_Text(field, value) settings.field = value;
#define CORVINEL_BUILD_SETTING_Seconds(field, value) settings.field = SecondsFromText(value);
#define CORVINEL_BUILD_SETTING(field, kind, name, defaultValue, builtValue)                                            \
    CORVINEL_BUILD_SETTING_##kind(field, builtValue)
    CORVINEL_SETTINGS(CORVINEL_BUILD_SETTING)
#undef CORVINEL_BUILD_SETTING
#undef CORVINEL_BUILD_SETTING_Seconds
#undef CORVINEL_BUILD_SETTING_Text
    return settings;
}

std::vector<std::pair<std::string, std::string>> SettingsByName(const Settings& settings)
{
    std::vector<std::pair<std::string, std::string>> named;
#define CORVINEL_NAMED_SETTING_Text(field) settings.field
#define CORVINEL_NAMED_SETTING_Seconds(field) std::to_string(settings.field)
// #name makes the row's name a string, the same text that SetSettingByName compares with.
#define CORVINEL_NAMED_SETTING(field, kind, name, defaultValue, builtValue)                                            \
    named.emplace_back(#name, CORVINEL_NAMED_SETTING_##kind(field));
    CORVINEL_SETTINGS(CORVINEL_NAMED_SETTING)
#undef CORVINEL_NAMED_SETTING
#undef CORVINEL_NAMED_SETTING_Seconds
#undef CORVINEL_NAMED_SETTING_Text
    return named;
}

bool SetSettingByName(Settings& settings, const std::string& name, const std::string& value)
{
#define CORVINEL_SET_SETTING_Text(field) settings.field = value;
// std::stoi throws before the assignment, so a value that is no number leaves the field as it was.
#define CORVINEL_SET_SETTING_Seconds(field) settings.field = std::stoi(value);
// The parameter is name_ because one called name would also replace the function's own argument in
// the comparison.
#define CORVINEL_SET_SETTING(field, kind, name_, defaultValue, builtValue)                                             \
    if (name == #name_) {                                                                                              \
        CORVINEL_SET_SETTING_##kind(field) return true;                                                                \
    }
    CORVINEL_SETTINGS(CORVINEL_SET_SETTING)
#undef CORVINEL_SET_SETTING
#undef CORVINEL_SET_SETTING_Seconds
#undef CORVINEL_SET_SETTING_Text
    return false;
}

} // namespace corvinel
