#ifndef CORVINEL_TESTS_SUPPORT_SCOPEDTIMEZONE_H
#define CORVINEL_TESTS_SUPPORT_SCOPEDTIMEZONE_H

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corvinel::test {

// The process's local time zone set through TZ for a scope, e.g.
// "CET-1CEST,M3.5.0,M10.5.0/3" (POSIX rules: no time-zone database needed).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& rules)
    {
        if (const char* old = std::getenv("TZ")) {
            m_saved = old;
        }
        Set(rules.c_str());
    }
    ~ScopedTimeZone() { Set(m_saved ? m_saved->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void Set(const char* rules)
    {
#ifdef _WIN32
        // The C runtime reads TZ as "tzn[+|-]hh[dzn]" and applies its own
        // daylight-saving dates to dzn; an empty TZ is Windows' own zone.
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
};

} // namespace corvinel::test

#endif
