// SPDX-License-Identifier: GPL-3.0-or-later
// Made by CMake from config/corvinel-version.h.cmake: the project's one
// version, from project() in the top-level CMakeLists.txt, and its copyright.
#ifndef CORVINEL_VERSION_H
#define CORVINEL_VERSION_H

#define CORVINEL_VERSION "@PROJECT_VERSION@"
#define CORVINEL_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define CORVINEL_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define CORVINEL_VERSION_PATCH @PROJECT_VERSION_PATCH@
#define CORVINEL_VERSION_TWEAK @PROJECT_VERSION_TWEAK@
// What the window's credit names: major and minor only.
#define CORVINEL_VERSION_SHORT "@PROJECT_VERSION_MAJOR@.@PROJECT_VERSION_MINOR@"

#define CORVINEL_COPYRIGHT "@CORVINEL_COPYRIGHT@"

#endif
