// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/LocalClock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace corvinel {

namespace {

LocalDateTime LocalTimeOf(const QDateTime& local)
{
    const QDate date = local.date();
    const QTime time = local.time();
    return ToLocalDateTime(
        CivilDateTime{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()});
}

} // namespace

LocalDateTime LocalNow()
{
    return LocalTimeOf(QDateTime::currentDateTime());
}

LocalDateTime LocalWallClock(std::chrono::sys_seconds instant)
{
    return LocalTimeOf(QDateTime::fromSecsSinceEpoch(instant.time_since_epoch().count(), Qt::LocalTime));
}

} // namespace corvinel
