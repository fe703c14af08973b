#ifndef CORVINEL_SYSTEM_SYSTEMREGIONALSETTINGS_H
#define CORVINEL_SYSTEM_SYSTEMREGIONALSETTINGS_H

#include "core/LocalDateTime.h"
#include "core/RegionalSettings.h"

class QLocale;

namespace corvinel {

// The user's regional date and time settings, read from the locale.
RegionalSettings RegionalSettingsOf(const QLocale& locale);
RegionalSettings SystemRegionalSettings();

// The local wall clock as a day count.
LocalDateTime LocalNow();

} // namespace corvinel

#endif
