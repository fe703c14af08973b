#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvinel.exe and corvinel-cli.exe under Wine against the loopback stand-in of
# the service, each beside its Linux build on the same stand-in:
#  - the command line: gateways, generate, show and renew give the same exit
#    status, output and files; renew keeps a UTF-16 profile's encoding and
#    its place;
#  - the window, on Xvfb with Windows' own platform: the four steps, a choice
#    of gateway and protocol, Generate and Download through the system's save
#    dialog save the bytes the Linux window saves, the two dates aside, which
#    follow the user's own date and time formats; then, with the service
#    gone, the error prompt: OK keeps the program, Abort ends it.
# Both programs are built here with their addresses pointed at the stand-in,
# under build/service-test/. With SCREENSHOTS=DIR, the Windows window and its
# error prompt are saved there as PNG.
#
#   tests/windows/service_test.sh SERVICE-STANDIN WINDOWS-DEPS WINDOWS-QT
set -euo pipefail
standin="$(realpath "$1")"
deps="$2"
qt="$3"
cd "$(dirname "$0")/../.."
here="$PWD/tests/windows"
. "$here/common.sh"
name=service_test

builds="$PWD/build/service-test"
begin_test

start_standin "$standin"

# The programs, pointed at it.
cmake --preset debug -B "$builds/linux" -DCORVINEL_BUILD_TESTS=OFF "${linux_settings[@]}" >/dev/null
cmake --build "$builds/linux" --target corvinel corvinel-cli >/dev/null
cmake --preset windows-app -B "$builds/windows" -DCORVINEL_BUILD_TESTS=OFF -DCORVINEL_WINDOWS_DEPS="$deps" \
  -DCORVINEL_WINDOWS_QT="$qt" "${windows_settings[@]}" >/dev/null
cmake --build "$builds/windows" --target corvinel corvinel-cli >/dev/null
linux_cli="$builds/linux/cli/corvinel-cli"
windows_cli="$builds/windows/cli/corvinel-cli.exe"

new_wine_prefix "$work/wine"
export WINEPATH="$(winepath -w "$qt/bin")"
# Both sides read their clocks in UTC.
export TZ=UTC

# --- The command line ---

folder="$work/Meine Pröfile"
mkdir -p "$work/linux" "$folder"
both_on "gateways" "" "" gateways
linux_file="$work/linux/generated.ovpn"
windows_file="$folder/generated.ovpn"
generate=(generate --gateway vpn07-ams.riseup.test --port 53 --proto udp)
"$linux_cli" "${generate[@]}" --output "$linux_file" >"$work/linux.out" 2>&1 ||
  fail "generate on Linux: $(cat "$work/linux.out")"
wine "$windows_cli" "${generate[@]}" --output "$(winepath -w "$windows_file")" >"$work/windows.out" 2>&1 ||
  fail "generate on Windows: $(cat "$work/windows.out")"
grep -q $'^remote vpn07-ams.riseup.test 53\r$' "$windows_file" || fail "the generated profile lacks the chosen gateway"
[ "$(without_dates <"$windows_file")" = "$(without_dates <"$linux_file")" ] ||
  fail "generate wrote other bytes than on Linux: $(diff <(without_dates <"$linux_file") <(without_dates <"$windows_file"))"
pass "generate writes the bytes of Linux's generate"

# The Windows profile in UTF-16LE with its mark, in a folder with a space
# and a letter outside ASCII.
profile="$folder/Zürich.ovpn"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE <"$windows_file"; } >"$profile"
rm "$windows_file"
cp "$linux_file" "$work/linux/Zürich.ovpn"
file="Zürich.ovpn"
both_on "show of a UTF-16 profile" "$work/linux/$file" "$profile" show
# The stand-in hands out a newly issued certificate from now on.
echo new-cert >&4
sleep 0.5
old_cert="$(sed -n '/^<cert>/,/^<\/cert>/p' "$linux_file")"
both_on "renew" "$work/linux/$file" "$profile" renew
[ "$(head -c 2 "$profile" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "renew lost the UTF-16LE mark"
renewed="$(tail -c +3 "$profile" | iconv -f UTF-16LE -t UTF-8)"
[ "$(printf '%s' "$renewed" | without_dates)" = "$(without_dates <"$work/linux/$file")" ] ||
  fail "the renewed UTF-16 profile differs from Linux's renewed one"
[ "$(printf '%s' "$renewed" | tr -d '\r' | sed -n '/^<cert>/,/^<\/cert>/p')" != "$(printf '%s' "$old_cert" | tr -d '\r')" ] ||
  fail "renew kept the old certificate"
[ "$(ls -A "$folder")" = "Zürich.ovpn" ] || fail "renew left beside the profile: $(ls -A "$folder")"
pass "renew puts the new certificate into the UTF-16 profile in its place, as on Linux"

# --- The window ---

start_xvfb
# A window's top-left corner on the screen, for clicks at positions of the form.
corner() { xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'; }
click() { # WINDOW X Y
  local x y
  read -r x y < <(corner "$1")
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
  sleep "${4:-1}"
}

# The centres of the controls used, from ui/MainWindow.ui; the choices sit on
# the profile page below its tab row.
steps=("93 376" "263 376" "433 376" "603 376")
generate_button="147 411"
download_button="548 411"
gateway_choice="90 46"
proto_choice="290 46"

# Runs a window to its Download into $1 (typed into the save dialog as
# $saved_as); the rest is the command that starts it. Sets $window; the
# program keeps running.
save_through_window() {
  local saved="$1"
  shift
  "$@" >>"$work/window.log" 2>&1 &
  programs+=($!)
  window="$(wait_for_window '"Corvinel":' 300)" || fail "no window from $1: $(cat "$work/window.log")"
  sleep 2
  for at in "${steps[@]}"; do
    # shellcheck disable=SC2086
    click "$window" $at
  done
  # shellcheck disable=SC2086
  click "$window" $generate_button
  # The second gateway, then UDP: each list opens, one down, taken.
  # shellcheck disable=SC2086
  click "$window" $gateway_choice
  xdotool key Down Return
  sleep 1
  # shellcheck disable=SC2086
  click "$window" $proto_choice
  xdotool key Down Return
  sleep 1
  # shellcheck disable=SC2086
  click "$window" $download_button 3
  # A name the dialog offers is replaced by the one typed.
  xdotool key ctrl+a
  xdotool type --delay 20 "$saved_as"
  xdotool key Return
  for _ in $(seq 100); do [ -s "$saved" ] && break; sleep 0.1; done
  [ -s "$saved" ] || fail "nothing saved by $1"
}

export QT_PLUGIN_PATH="$(winepath -w "$qt/plugins")"
# The user's own date and time formats, Finnish ones, set the way Windows'
# Region settings set them. (Changing them while the window is open is
# checked in ui_tests: Wine, unlike Windows, keeps a running program's first
# reading of them.)
x86_64-w64-mingw32-g++-posix -municode -static -o "$work/set_user_formats.exe" "$here/set_user_formats.cpp"
wine "$work/set_user_formats.exe" d.M.yyyy H.mm || fail "the user's formats could not be set"
windows_saved="$work/windows-window.ovpn"
saved_as="$(winepath -w "$windows_saved")"
save_through_window "$windows_saved" wine "$builds/windows/app/corvinel.exe"
[ -n "${SCREENSHOTS:-}" ] && "$standin" grab "$window" "$SCREENSHOTS/screenshot-windows.png" 2>/dev/null
if [ -n "${SCREENSHOTS:-}" ]; then
  # The question after the save, as Windows' own platform shows it.
  sleep 3
  question="$(xwininfo -root -tree 2>/dev/null | awk -v main="$window" '$2 == "\"Corvinel\":" && $1 != main { print $1; exit }')"
  [ -n "$question" ] && "$standin" grab "$question" "$SCREENSHOTS/screenshot-windows-renewal-offer.png" 2>/dev/null
fi

stop_programs
linux_saved="$work/linux-window.ovpn"
saved_as="$linux_saved"
save_through_window "$linux_saved" "$builds/linux/app/corvinel"
grep -q $'^remote vpn07-ams.riseup.test 1194\r$' "$windows_saved" || fail "the window's profile lacks the chosen gateway"
grep -q $'^proto udp\r$' "$windows_saved" || fail "the window's profile lacks the chosen protocol"
grep -Eq $'^# Created: [0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4} [0-9]{1,2}\\.[0-9]{2}\\.[0-9]{2}\r$' "$windows_saved" ||
  fail "the dates do not follow the user's formats: $(grep -a '^# Created' "$windows_saved")"
[ "$(without_dates <"$windows_saved")" = "$(without_dates <"$linux_saved")" ] ||
  fail "the Windows window saved other bytes than Linux's: $(diff <(without_dates <"$linux_saved") <(without_dates <"$windows_saved"))"
pass "the window, through the four steps, the choices and the save dialog, saves the bytes Linux's window saves, its dates in the user's formats"
stop_programs

# --- The error prompt ---

# The service is gone: the first step fails.
kill "$standin_pid"
wait "$standin_pid" 2>/dev/null || true
wine "$builds/windows/app/corvinel.exe" >>"$work/window.log" 2>&1 &
program=$!
programs+=($program)
window="$(wait_for_window '"Corvinel":' 300)" || fail "no window: $(cat "$work/window.log")"
sleep 2
# Keys go to the window under the pointer (Xvfb has no window manager), and
# Wine acts on them a moment later.
press_in_prompt() { # PROMPT KEY...
  local prompt="$1" x y w h
  shift
  read -r x y < <(corner "$prompt")
  read -r w h < <(xwininfo -id "$prompt" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }')
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  sleep 1
  xdotool key --delay 300 "$@"
}
# shellcheck disable=SC2086
click "$window" ${steps[0]}
prompt="$(wait_for_window '"corvinel":' 100)" || fail "no error prompt when the service is gone"
[ -n "${SCREENSHOTS:-}" ] && "$standin" grab "$prompt" "$SCREENSHOTS/screenshot-windows-error.png" 2>/dev/null
# OK, the default button: the prompt goes, the program stays.
press_in_prompt "$prompt" Return
for _ in $(seq 100); do
  wait_for_window '"corvinel":' 1 >/dev/null || break
  sleep 0.1
done
! wait_for_window '"corvinel":' 1 >/dev/null || fail "an error prompt is still open after OK"
kill -0 "$program" 2>/dev/null || fail "the program ended after OK"
# shellcheck disable=SC2086
click "$window" ${steps[0]}
prompt="$(wait_for_window '"corvinel":' 100)" || fail "no error prompt the second time"
# Abort, the next button: the program ends at once, with a failure status.
press_in_prompt "$prompt" Tab space
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "the program still runs after Abort"
status=0
wait "$program" || status=$?
programs=()
[ "$status" -eq 1 ] || fail "Abort ended the program with status $status, not 1"
pass "the error prompt on Windows' own platform: OK keeps the program, Abort ends it"
