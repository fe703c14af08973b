#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvinel-cli.exe under Wine beside the Linux corvinel-cli, on the same
# files: what needs no service must give the same output, exit status and
# file effects on both. Then the daily renewal's task: `schedule` registers it
# in Wine's Task Scheduler and `unschedule` removes it.
#
#   tests/windows/cli_test.sh WINDOWS-CLI LINUX-CLI
set -euo pipefail
windows_cli="$1"
linux_cli="$2"

name=cli_test
. "$(dirname "$0")/common.sh"

begin_test
new_wine_prefix "$work/wine"
unset DISPLAY
# Both sides read their clocks and dates in UTC.
export TZ=UTC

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

file="Zürich.ovpn"
before="$(sha256sum <"$folder/$file")"
both_on "show of a UTF-16 profile" "$folder/$file" "$folder/$file" show
both_on "renew with nothing to do" "$folder/$file" "$folder/$file" renew --if-expires-within 10
[ "$(sha256sum <"$folder/$file")" = "$before" ] || fail "a renewal with nothing to do changed the file"
file="twice.ovpn"
before="$(sha256sum <"$folder/$file")"
both_on "renew of a profile with two <cert> blocks" "$folder/$file" "$folder/$file" renew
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
