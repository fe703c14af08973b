# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (POSIX
# threads flavour, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVINEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVINEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVINEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVINEL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and from the folder of the
# cross-built OpenSSL, curl and GoogleTest (CORVINEL_WINDOWS_DEPS, made by
# scripts/windows-deps.sh), never from the Linux system; programs from Linux.
set(CORVINEL_WINDOWS_DEPS "" CACHE PATH "Install folder of the cross-built libraries")
# Qt for Windows (scripts/windows-qt.sh), for the window and the command line.
set(CORVINEL_WINDOWS_QT "" CACHE PATH "Install folder of the cross-built Qt")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVINEL_WINDOWS_DEPS CORVINEL_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${CORVINEL_MINGW_TRIPLE} ${CORVINEL_WINDOWS_DEPS} ${CORVINEL_WINDOWS_QT})
if(CORVINEL_WINDOWS_QT)
  # moc, rcc and uic are the Linux ones; Debian keeps their CMake packages
  # under lib/<triplet>/cmake.
  set(QT_HOST_PATH /usr)
  execute_process(COMMAND gcc -print-multiarch OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${multiarch}/cmake)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: the C++ runtime, libgcc and winpthread are linked
# in, so Wine or a Windows machine needs no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine here (ctest and test discovery use this).
find_program(CORVINEL_WINE wine)
if(CORVINEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVINEL_WINE})
endif()
