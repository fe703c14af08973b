#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the program and its tests for 64-bit Windows and runs the
# tests under Wine. The libraries come from scripts/windows-deps.sh (built
# once, then cached); Wine gets a prefix of its own in the build tree.
#
# With Qt for Windows already built (scripts/windows-qt.sh, which `make
# windows` runs), everything: the core, the network layer, the window, the
# files and the error prompt, then the packaged programs (tests/windows/):
# the installer from install to uninstall, corvinel-cli.exe beside the Linux
# corvinel-cli, and both programs against a stand-in of the service.
# Without it, the core and the network layer alone, and one line says what
# was left out: building Qt takes longer than a test run should.
set -euo pipefail
cd "$(dirname "$0")/.."

deps="$(scripts/windows-deps.sh | tail -n 1)"
qt="$(scripts/windows-qt.sh --if-built | tail -n 1)"

if [ -z "$qt" ]; then
  preset=windows
  cmake --preset windows -DCORVINEL_WINDOWS_DEPS="$deps" >/dev/null
else
  preset=windows-app
  cmake --preset windows-app -DCORVINEL_WINDOWS_DEPS="$deps" -DCORVINEL_WINDOWS_QT="$qt" >/dev/null
fi
cmake --build --preset "$preset"

# No Mono or Gecko to offer. Wine chooses the Windows time zone from TZ:
# Central Europe, whose daylight-saving changes the window's date tests cross.
export WINEPREFIX="$PWD/build/$preset/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=Europe/Berlin
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  DISPLAY= wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
if [ -n "$qt" ]; then
  # The test programs find Qt's DLLs and plugins where windows-qt.sh put them.
  WINEPATH="$(winepath -w "$qt/bin")"
  QT_PLUGIN_PATH="$(winepath -w "$qt/plugins")"
  export WINEPATH QT_PLUGIN_PATH
fi
ctest --preset "$preset" -j2

if [ -z "$qt" ]; then
  echo "test-windows: Qt for Windows is not built here, so the window, file and packaged-program tests under Wine were skipped (make windows builds it once)."
  exit 0
fi
scripts/windows-package.sh
tests/windows/package_test.sh "$PWD/build/windows-app/package"
# corvinel-cli.exe against the Linux corvinel-cli on the same files.
cmake --preset asan >/dev/null
cmake --build --preset asan --target corvinel-cli service_standin
tests/windows/cli_test.sh "$PWD/build/windows-app/package/Corvinel/corvinel-cli.exe" "$PWD/build/asan/cli/corvinel-cli"
# Both programs, the window on Xvfb, against the loopback stand-in of the
# service, beside their Linux builds.
tests/windows/service_test.sh "$PWD/build/asan/tools/service_standin" "$deps" "$qt"
# OpenVPN GUI's copies of a profile, renewed with it.
tests/windows/copies_test.sh "$PWD/build/asan/tools/service_standin" "$deps" "$qt"
