// SPDX-License-Identifier: GPL-3.0-or-later
// The folders OpenVPN GUI reads this user's profiles from, as it finds
// them: its default, "%USERPROFILE%\OpenVPN\config", and the user's own
// setting config_dir (a REG_SZ whose %variables% it expands), with the
// extension config_ext.
#include "cli/ProfileCopies.h"

#include <windows.h>

#include <optional>
#include <string>

namespace corvinel {

namespace {

const wchar_t* const SettingsKey = L"Software\\OpenVPN-GUI";

// The setting's text; nothing when it is not set or not a REG_SZ, which
// OpenVPN GUI passes over too.
std::optional<std::wstring> UserSetting(const wchar_t* name)
{
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.resize(value.find(L'\0'));
    return value;
}

QString Expanded(const std::wstring& text)
{
    const DWORD size = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (size == 0) {
        return QString::fromStdWString(text);
    }
    std::wstring expanded(size, L'\0');
    const DWORD written = ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size);
    expanded.resize(written > 0 && written <= size ? written - 1 : 0);
    return QString::fromStdWString(expanded);
}

} // namespace

OpenVpnGuiFolders OpenVpnGuiConfigFolders()
{
    OpenVpnGuiFolders where;
    where.folders.push_back(Expanded(L"%USERPROFILE%\\OpenVPN\\config"));
    if (const std::optional<std::wstring> folder = UserSetting(L"config_dir"); folder && !folder->empty()) {
        where.folders.push_back(Expanded(*folder));
    }
    if (const std::optional<std::wstring> extension = UserSetting(L"config_ext")) {
        where.extension = QString::fromStdWString(*extension);
    }
    return where;
}

} // namespace corvinel
