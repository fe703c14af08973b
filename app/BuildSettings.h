#ifndef CORVINEL_APP_BUILDSETTINGS_H
#define CORVINEL_APP_BUILDSETTINGS_H

#include "core/Settings.h"

namespace corvinel {

// The settings the program was built with: every row of CORVINEL_SETTINGS
// with the value of its CMake cache variable.
Settings BuildSettings();

} // namespace corvinel

#endif
