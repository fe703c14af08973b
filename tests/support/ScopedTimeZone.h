// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_SCOPEDTIMEZONE_H
#define CORVINEL_TESTS_SUPPORT_SCOPEDTIMEZONE_H

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#endif

namespace corvinel::test {

// Central European time with the European Union's daylight-saving dates.
inline const char* const CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The process's local time zone set through TZ for a scope, e.g.
// CentralEurope (POSIX rules: no time-zone database needed).
//
// Windows takes its zone from the system: its C runtime reads TZ only as
// "name±hours[dstname]", with the United States' daylight-saving dates. There
// "UTC0" is set through TZ, and CentralEurope is applied only when it already
// is the system's zone (under Wine: TZ=Europe/Berlin given to Wine), by
// leaving TZ empty so that the runtime follows the system. Otherwise
// applied() is false and the test skips.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& rules)
    {
        if (const char* old = std::getenv("TZ")) {
            m_saved = old;
        }
#ifdef _WIN32
        if (rules == CentralEurope) {
            m_applied = SystemZoneIsCentralEurope();
            if (m_applied) {
                Set("");
            }
            return;
        }
#endif
        Set(rules.c_str());
    }
    ~ScopedTimeZone()
    {
        if (m_applied) {
            Set(m_saved ? m_saved->c_str() : nullptr);
        }
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    bool applied() const
    {
        return m_applied;
    }

private:
#ifdef _WIN32
    static bool SystemZoneIsCentralEurope()
    {
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
            return false;
        }
        for (const wchar_t* name : {L"W. Europe Standard Time", L"Central Europe Standard Time",
                                    L"Central European Standard Time", L"Romance Standard Time"}) {
            if (std::wcscmp(zone.TimeZoneKeyName, name) == 0) {
                return true;
            }
        }
        return false;
    }
#endif

    static void Set(const char* rules)
    {
#ifdef _WIN32
        // An empty TZ is the system's own zone.
        ::_putenv_s("TZ", rules ? rules : "");
        ::_tzset();
#else
        if (rules) {
            ::setenv("TZ", rules, 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
#endif
    }

    std::optional<std::string> m_saved;
    bool m_applied = true;
};

} // namespace corvinel::test

#endif
