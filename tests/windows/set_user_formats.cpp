// SPDX-License-Identifier: GPL-3.0-or-later
// Changes the user's short date and time formats the way Windows' Region
// settings do, and announces it to every top-level window as they do.
//
//   set_user_formats.exe SHORT-DATE SHORT-TIME
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        return 2;
    }
    if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, argv[1]) ||
        !SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTTIME, argv[2])) {
        return 1;
    }
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"), SMTO_ABORTIFHUNG, 5000,
                        &answer);
    return 0;
}
