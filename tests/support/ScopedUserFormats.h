// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_SCOPEDUSERFORMATS_H
#define CORVINEL_TESTS_SUPPORT_SCOPEDUSERFORMATS_H

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace corvinel::test {

// The user's own date and time formats changed for a scope, the way Windows'
// Region settings change them (SetLocaleInfo, into the user's profile), and
// put back at its end. ok() is false when Windows refused one.
class ScopedUserFormats {
public:
    explicit ScopedUserFormats(const std::vector<std::pair<LCTYPE, std::wstring>>& formats)
    {
        for (const auto& [type, value] : formats) {
            wchar_t old[80] = {};
            if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, old, 80) == 0 ||
                !SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value.c_str())) {
                m_ok = false;
                return;
            }
            m_saved.emplace_back(type, old);
        }
    }
    ~ScopedUserFormats()
    {
        for (const auto& [type, value] : m_saved) {
            SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value.c_str());
        }
    }
    ScopedUserFormats(const ScopedUserFormats&) = delete;
    ScopedUserFormats& operator=(const ScopedUserFormats&) = delete;

    bool ok() const { return m_ok; }

private:
    std::vector<std::pair<LCTYPE, std::wstring>> m_saved;
    bool m_ok = true;
};

} // namespace corvinel::test

#endif
#endif
