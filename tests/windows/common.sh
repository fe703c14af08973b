# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the tests under Wine in tests/windows/; sourced, not run. The
# sourcing script sets $name (its name in messages) and calls begin_test, and
# sets $linux_cli and $windows_cli where it compares the two command lines.

fail() { echo "$name: $*" >&2; exit 1; }
pass() { echo "$name: ok: $*"; }

# The test's folder, $work; at the exit the processes in $programs, the
# stand-in, Wine and Xvfb are ended and the folder removed.
begin_test() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/corvinel-$name.XXXXXX")"
  xvfb=
  standin_pid=
  programs=()
  trap end_test EXIT
}
end_test() {
  stop_programs
  [ -z "$standin_pid" ] || kill "$standin_pid" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Ends the programs in $programs, and the test's Wine ($work/wine) with them.
stop_programs() {
  local p
  for p in "${programs[@]}"; do kill "$p" 2>/dev/null || true; done
  programs=()
  WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
  WINEPREFIX="$work/wine" wineserver --wait 2>/dev/null || true
}

# A Wine prefix of the test's own, made without a display; no Mono or Gecko
# to offer.
new_wine_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
  DISPLAY= wineboot --init >/dev/null 2>&1
  wineserver --wait
}

# The loopback stand-in of the service, $1 (tools/service_standin), as
# $standin_pid. Its settings lines, as cmake -D options pointing a build at
# it: $linux_settings, and $windows_settings with its CA file's path as
# Windows programs under Wine name it. A line "new-cert" written to file
# descriptor 4 has it hand out a newly issued certificate from then on.
start_standin() {
  mkdir "$work/service"
  mkfifo "$work/standin.in"
  "$1" serve "$work/service" <"$work/standin.in" >"$work/settings" 2>"$work/standin.log" &
  standin_pid=$!
  exec 4>"$work/standin.in"
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/settings")" -ge 3 ] && break
    sleep 0.1
  done
  [ "$(wc -l <"$work/settings")" -ge 3 ] || fail "the stand-in did not start: $(cat "$work/standin.log")"
  linux_settings=()
  windows_settings=()
  local line file
  while IFS= read -r line; do
    linux_settings+=("-D$line")
    if [[ "$line" == CORVINEL_EXTRA_CA_FILE=* ]]; then
      # Wine's drive Z: is the Linux root.
      file="${line#*=}"
      line="CORVINEL_EXTRA_CA_FILE=Z:${file//\//\\}"
    fi
    windows_settings+=("-D$line")
  done <"$work/settings"
}

# Xvfb on a free display, as $DISPLAY; $xvfb is its process. Wine's desktop
# process, started by earlier commands without a display, would leave windows
# no driver to draw with, so Wine starts anew.
start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY
  wineserver -k 2>/dev/null || true
  wineserver --wait
}

# Prints the id of the first top-level window whose name is $1 (quoted and
# with its colon, as xwininfo shows it), waiting up to $2 tenths of a second.
wait_for_window() {
  local window
  for _ in $(seq "$2"); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v name="$1" '$2 == name { print $1; exit }')
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.1
  done
  return 1
}

# A profile with the text of its "# Created:" and "# Expires:" lines left
# out: the one part that may differ between two programs' clocks and regional
# settings.
without_dates() { sed -e 's/^# Created: .*\r$/# Created:\r/' -e 's/^# Expires: .*\r$/# Expires:\r/'; }

# What a side printed, with its way of writing the file's path replaced by
# FILE and Windows' line ends by Linux's: $1 the output, $2 the path as given.
comparable() {
  local quoted
  if [ -z "$2" ]; then
    tr -d '\r' <"$1"
    return
  fi
  quoted="$(printf '%s' "$2" | sed 's/[.[\*^$#\\]/\\&/g')"
  tr -d '\r' <"$1" | sed -e "s#$quoted#FILE#g"
}

# Runs one command on both sides and compares exit status, output and error
# output: $1 names the case, $2 and $3 are the Linux and Linux-side path of the
# Windows file the command is given last (empty for none), the rest the
# command's arguments.
both_on() {
  local case="$1" linux_file="$2" windows_file="$3" linux_status=0 windows_status=0 windows_path=
  shift 3
  local linux_args=("$@") windows_args=("$@")
  if [ -n "$linux_file" ]; then
    windows_path="$(winepath -w "$windows_file")"
    linux_args+=("$linux_file")
    windows_args+=("$windows_path")
  fi
  "$linux_cli" "${linux_args[@]}" >"$work/linux.out" 2>"$work/linux.err" || linux_status=$?
  wine "$windows_cli" "${windows_args[@]}" >"$work/windows.out" 2>"$work/windows.err" || windows_status=$?
  [ "$linux_status" = "$windows_status" ] ||
    fail "$case: exit status $windows_status on Windows, $linux_status on Linux: $(cat "$work/windows.err")"
  { comparable "$work/linux.out" "$linux_file"; comparable "$work/linux.err" "$linux_file"; } >"$work/linux.cmp"
  { comparable "$work/windows.out" "$windows_path"; comparable "$work/windows.err" "$windows_path"; } >"$work/windows.cmp"
  diff -u "$work/linux.cmp" "$work/windows.cmp" >&2 || fail "$case: the output differs from Linux's"
  pass "$case: exit status $windows_status and output as on Linux"
}
