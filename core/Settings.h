// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_SETTINGS_H
#define CORVINEL_CORE_SETTINGS_H

// CORVINEL_SETTINGS, made from cmake/Settings.cmake by config/.
#include "config-corvinel.h"

#include <string>

namespace corvinel {

// A Seconds setting's text as a number; CMake has checked it holds digits only.
constexpr int SecondsFromText(const char* text)
{
    int value = 0;
    for (; *text != '\0'; ++text)
        value = value * 10 + (*text - '0');
    return value;
}

// The addresses, credits and limits the program uses. The application fills
// them from its build settings; tests fill them with their own values. Texts
// start empty, the time limits at their defaults.
struct Settings {
#define CORVINEL_SETTING_FIELD_Text(field, defaultValue) std::string field;
#define CORVINEL_SETTING_FIELD_Seconds(field, defaultValue) int field = SecondsFromText(defaultValue);
#define CORVINEL_SETTING_FIELD(field, kind, name, defaultValue, builtValue)                                            \
    CORVINEL_SETTING_FIELD_##kind(field, defaultValue)
    CORVINEL_SETTINGS(CORVINEL_SETTING_FIELD)
#undef CORVINEL_SETTING_FIELD
#undef CORVINEL_SETTING_FIELD_Seconds
#undef CORVINEL_SETTING_FIELD_Text
};

} // namespace corvinel

#endif
