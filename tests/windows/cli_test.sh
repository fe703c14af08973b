#!/usr/bin/env bash
# corvinel-cli.exe under Wine beside the Linux corvinel-cli, on the same
# files: what needs no service must give the same output, exit status and
# file effects on both. Then the daily renewal's task: `schedule` registers it
# in Wine's Task Scheduler and `unschedule` removes it.
#
#   tests/windows/cli_test.sh WINDOWS-CLI LINUX-CLI
set -euo pipefail
windows_cli="$1"
linux_cli="$2"

fail() { echo "cli_test: $*" >&2; exit 1; }
pass() { echo "cli_test: ok: $*"; }

work="$(mktemp -d "${TMPDIR:-/tmp}/corvinel-cli-test.XXXXXX")"
cleanup() {
  WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset WINEPATH QT_PLUGIN_PATH DISPLAY
# Both sides read their clocks and dates in UTC.
export TZ=UTC
DISPLAY= wineboot --init >/dev/null 2>&1
wineserver --wait

# A folder with a space and a letter outside ASCII; a profile in UTF-16LE
# with its mark, as Windows editors save it.
folder="$work/Meine Pröfile"
mkdir -p "$folder"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj /CN=UNLIMITED \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
utf16() { { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } }
profile() {
  printf 'client\r\nremote vpn01-par.riseup.test 1194\r\nproto tcp\r\n<cert>\r\n'
  sed 's/$/\r/' "$work/cert.pem"
  printf '</cert>\r\n<key>\r\n'
  sed 's/$/\r/' "$work/key.pem"
  printf '</key>\r\n'
}
profile | utf16 >"$folder/Zürich.ovpn"
{ profile; printf '<cert>\r\n'; sed 's/$/\r/' "$work/cert.pem"; printf '</cert>\r\n'; } | utf16 >"$folder/twice.ovpn"

# Runs one command on both and compares; $1 names the case.
both() {
  local name="$1"
  shift
  local linux_status=0 windows_status=0 windows_path
  "$linux_cli" "$@" "$folder/$file" >"$work/linux.out" 2>"$work/linux.err" || linux_status=$?
  windows_path="$(winepath -w "$folder/$file")"
  wine "$windows_cli" "$@" "$windows_path" >"$work/windows.out" 2>"$work/windows.err" || windows_status=$?
  [ "$linux_status" = "$windows_status" ] ||
    fail "$name: exit status $windows_status on Windows, $linux_status on Linux: $(cat "$work/windows.err")"
  # The file's name is the path as given: a Linux path on one side, a Windows one on the other.
  for side in linux windows; do
    tr -d '\r' <"$work/$side.out" | sed -e "s#$(printf '%s' "$folder/$file" | sed 's/[.[\*^$#]/\\&/g')#FILE#g" \
      -e "s#$(printf '%s' "$windows_path" | sed 's/[.[\*^$#\\]/\\&/g')#FILE#g" >"$work/$side.cmp"
    tr -d '\r' <"$work/$side.err" | sed -e "s#$(printf '%s' "$folder/$file" | sed 's/[.[\*^$#]/\\&/g')#FILE#g" \
      -e "s#$(printf '%s' "$windows_path" | sed 's/[.[\*^$#\\]/\\&/g')#FILE#g" >>"$work/$side.cmp"
  done
  diff -u "$work/linux.cmp" "$work/windows.cmp" >&2 || fail "$name: the output differs from Linux's"
  pass "$name: exit status $windows_status and output as on Linux"
}

file="Zürich.ovpn"
before="$(sha256sum <"$folder/$file")"
both "show of a UTF-16 profile" show
both "renew with nothing to do" renew --if-expires-within 10
[ "$(sha256sum <"$folder/$file")" = "$before" ] || fail "a renewal with nothing to do changed the file"
file="twice.ovpn"
before="$(sha256sum <"$folder/$file")"
both "renew of a profile with two <cert> blocks" renew
[ "$(sha256sum <"$folder/$file")" = "$before" ] || fail "a refused renewal changed the file"

# The daily renewal's task: registered under Corvinel\, then gone.
task() { find "$WINEPREFIX/drive_c/windows/system32" -ipath '*/tasks/corvinel/renew *' -print -quit; }
profile_path="$(winepath -w "$folder/Zürich.ovpn")"
wine "$windows_cli" schedule "$profile_path" >"$work/schedule.out" 2>&1 || fail "schedule failed: $(cat "$work/schedule.out")"
grep -q "^Scheduled the daily renewal of " "$work/schedule.out" || fail "schedule said: $(cat "$work/schedule.out")"
[ -n "$(task)" ] || fail "no task under Corvinel\\ after schedule"
grep -aq 'StartWhenAvailable' "$(task)" || fail "the task does not start when available"
wine "$windows_cli" unschedule "$profile_path" >"$work/unschedule.out" 2>&1 ||
  fail "unschedule failed: $(cat "$work/unschedule.out")"
[ -z "$(task)" ] || fail "the task is still there after unschedule"
pass "schedule registers the renewal's task and unschedule removes it"
