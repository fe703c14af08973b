#ifndef CORVINEL_SYSTEM_SYSTEMREGIONALSETTINGS_H
#define CORVINEL_SYSTEM_SYSTEMREGIONALSETTINGS_H

#include "core/LocalDateTime.h"
#include "core/RegionalSettings.h"

#include <chrono>

class QLocale;

namespace corvinel {

// The user's regional date and time settings, read from the locale.
RegionalSettings RegionalSettingsOf(const QLocale& locale);
RegionalSettings SystemRegionalSettings();

// The local wall clock as a day count.
LocalDateTime LocalNow();
// An instant as the local wall clock shows it, by the system's time-zone
// rules for that instant (summer time included).
LocalDateTime LocalWallClock(std::chrono::sys_seconds instant);

} // namespace corvinel

#endif
