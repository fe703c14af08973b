/*
 * Expands the CORVINEL_SETTINGS table into one assignment per row, each taking its value from the
 * CORVINEL_VALUE_ macro of that field.
 */
#include "app/BuildSettings.h"

#include "app/BuildSettingValues.h"

namespace corvinel {

Settings BuildSettings()
{
    Settings settings;
#define CORVINEL_BUILD_SETTING_Text(field) settings.field = CORVINEL_VALUE_##field;
#define CORVINEL_BUILD_SETTING_Seconds(field) settings.field = SecondsFromText(CORVINEL_VALUE_##field);
// Pasting kind picks the converter above, so a new kind needs its own macro.
#define CORVINEL_BUILD_SETTING(field, kind, name, defaultValue, meaning) CORVINEL_BUILD_SETTING_##kind(field)
    CORVINEL_SETTINGS(CORVINEL_BUILD_SETTING)
#undef CORVINEL_BUILD_SETTING
#undef CORVINEL_BUILD_SETTING_Seconds
#undef CORVINEL_BUILD_SETTING_Text
    return settings;
}

} // namespace corvinel
