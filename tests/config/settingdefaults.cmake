# SPDX-License-Identifier: GPL-3.0-or-later
# The settings' defaults as cmake/Settings.cmake's table gives them, for
# config_tests: `cmake -DOUT=<file> -P settingdefaults.cmake` writes one
# NAME=value line per setting. A script has no build's cache, so each
# setting keeps its default.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Settings.cmake)
get_cmake_property(names CACHE_VARIABLES)
set(lines "")
foreach(name IN LISTS names)
  get_property(type CACHE ${name} PROPERTY TYPE)
  if(name MATCHES "^CORVINEL_" AND type STREQUAL "STRING")
    string(APPEND lines "${name}=${${name}}\n")
  endif()
endforeach()
file(WRITE ${OUT} "${lines}")
