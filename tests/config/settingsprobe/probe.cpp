// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the settings this program was built with, one NAME=value line each.
#include "config/BuildSettings.h"

#include <cstdio>

int main()
{
    for (const auto& [name, value] : corvinel::SettingsByName(corvinel::BuildSettings())) {
        std::printf("%s=%s\n", name.c_str(), value.c_str());
    }
    return 0;
}
