// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_REGIONALSETTINGS_H
#define CORVINEL_CORE_REGIONALSETTINGS_H

#include "core/LocalDateTime.h"

#include <string>

namespace corvinel {

// The user's regional date and time settings, as far as DateTimeText needs
// them. The defaults stand in where the system's cannot be read.
struct RegionalSettings {
    // Day, month and year letters (d, dd, m, mm, yy, yyyy) separated by "/",
    // which stands for dateSeparator.
    std::string shortDatePattern = "m/d/yy";
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string amText = "AM";
    std::string pmText = "PM";
    bool hourLeadingZero = false;
    bool twelveHourClock = false;
};

// Date in the short-date pattern; then, unless the time of day is 00:00:00,
// a blank and the time (with AM/PM text on a 12-hour clock).
std::string DateTimeText(LocalDateTime value, const RegionalSettings& regional);

} // namespace corvinel

#endif
