// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CONFIG_BUILDSETTINGS_H
#define CORVINEL_CONFIG_BUILDSETTINGS_H

#include "core/Settings.h"

#include <string>
#include <utility>
#include <vector>

namespace corvinel {

// The settings the program was built with: every row of CORVINEL_SETTINGS
// with the value of its CMake cache variable.
Settings BuildSettings();

// Every setting under its cache variable's name, as NAME=value files and
// cmake -D name them, in the table's order; Seconds as decimal digits.
std::vector<std::pair<std::string, std::string>> SettingsByName(const Settings& settings);

// Sets the setting named like its cache variable; false for an unknown name.
// A Seconds value must be a number (std::stoi throws otherwise).
bool SetSettingByName(Settings& settings, const std::string& name, const std::string& value);

} // namespace corvinel

#endif
