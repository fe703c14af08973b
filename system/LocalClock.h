// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_LOCALCLOCK_H
#define CORVINEL_SYSTEM_LOCALCLOCK_H

#include "core/LocalDateTime.h"

#include <chrono>

namespace corvinel {

// The local wall clock.
LocalDateTime LocalNow();
// An instant as the local wall clock shows it, by the system's time-zone
// rules for that instant (summer time included).
LocalDateTime LocalWallClock(std::chrono::sys_seconds instant);

} // namespace corvinel

#endif
