// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_SYSTEMREGIONALSETTINGS_H
#define CORVINEL_SYSTEM_SYSTEMREGIONALSETTINGS_H

#include "core/RegionalSettings.h"

class QByteArray;
class QLocale;

namespace corvinel {

// The user's regional date and time settings, read from the locale.
RegionalSettings RegionalSettingsOf(const QLocale& locale);
RegionalSettings SystemRegionalSettings();

// Whether a native message (as a window's nativeEvent gets it) announces
// changed regional settings: Windows' WM_SETTINGCHANGE for "intl", which Qt
// does not turn into a LocaleChange there. Always false elsewhere.
bool IsRegionalSettingsAnnouncement(const QByteArray& eventType, const void* message);

} // namespace corvinel

#endif
