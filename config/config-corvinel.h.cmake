// SPDX-License-Identifier: GPL-3.0-or-later
// Made by CMake from config/config-corvinel.h.cmake; the table is
// cmake/Settings.cmake.
#ifndef CORVINEL_CONFIG_H
#define CORVINEL_CONFIG_H

// The build settings, one row each: field, kind (Text or Seconds), cache
// variable, default, the value this build was configured with.
#define CORVINEL_SETTINGS(X) \
@CORVINEL_SETTING_ROWS@
#endif
