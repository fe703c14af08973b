#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the screenshots in docs/: the real program, built with its addresses
# pointed at the loopback stand-in of the service, started on Xvfb and clicked
# through a full run with xdotool.
#
#   tools/screenshots.sh
#   tools/screenshots.sh --windows   the same for corvinel.exe under Wine
#       (docs/screenshot-windows.png, its error prompt and the renewal
#       question after a save), taken by
#       tests/windows/service_test.sh as it runs
#
# Needs the packages of scripts/install-deps.sh (Xvfb, xdotool, x11-utils).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --windows ]; then
  deps="$(scripts/windows-deps.sh | tail -n 1)"
  qt="$(scripts/windows-qt.sh | tail -n 1)"
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target service_standin >/dev/null
  SCREENSHOTS="$PWD/docs" exec tests/windows/service_test.sh build/debug/tools/service_standin "$deps" "$qt"
fi

work=build/screenshots
mkdir -p "$work" docs
cmake --preset debug >/dev/null
cmake --build --preset debug --target service_standin >/dev/null
standin=build/debug/tools/service_standin

rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
exec 4> >("$standin" serve "$PWD/$work" >"$work/settings" 2>"$work/standin.log")
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  exec 4>&-
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && [ "$(wc -l <"$work/settings")" -ge 3 ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }
[ "$(wc -l <"$work/settings")" -ge 3 ] || { echo "screenshots.sh: the stand-in did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

settings=()
while IFS= read -r line; do settings+=("-D$line"); done <"$work/settings"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVINEL_BUILD_TESTS=OFF "${settings[@]}" >/dev/null
cmake --build "$work/build" --target corvinel >/dev/null

"$work/build/app/corvinel" >"$work/program.log" 2>&1 &
program=$!
window=
for _ in $(seq 100); do
  window=$(xwininfo -root -tree | awk '$2 == "\"Corvinel\":" { print $1; exit }')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshots.sh: no window appeared" >&2; exit 1; }
sleep 1
"$standin" grab "$window" docs/screenshot-about.png

# The centres of the four step buttons and of Generate (see ui/MainWindow.ui).
for at in "93 376" "263 376" "433 376" "603 376" "147 411"; do
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $at click 1
  sleep 1
done
"$standin" grab "$window" docs/screenshot-profile.png
echo "screenshots.sh: wrote docs/screenshot-about.png and docs/screenshot-profile.png"
