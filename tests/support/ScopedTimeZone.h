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
        ::setenv("TZ", rules.c_str(), 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_saved;
};

} // namespace corvinel::test

#endif
