#!/usr/bin/env bash
# Cross-builds the core, the network layer and their tests for 64-bit Windows
# and runs the tests under Wine. The libraries come from scripts/windows-deps.sh
# (built once, then cached); Wine gets a prefix of its own in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."

deps="$(scripts/windows-deps.sh | tail -n 1)"
cmake --preset windows -DCORVINEL_WINDOWS_DEPS="$deps" >/dev/null
cmake --build --preset windows

# Console programs only: no display, no Mono or Gecko to offer.
export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  DISPLAY= wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
ctest --preset windows -j2
