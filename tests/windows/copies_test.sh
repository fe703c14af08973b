#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvinel-cli.exe under Wine against the loopback stand-in of the service:
# `renew FILE` renews OpenVPN GUI's copies of FILE too. The user's OpenVPN
# GUI config folder holds an imported copy in a sub-folder of its own
# (UTF-16LE with its mark) and an unrelated profile; the user's setting
# config_dir names a second folder with another copy (UTF-8 with its mark,
# LF line ends). Then a read-only copy: left as it was, named, status 1.
# Last, `renew COPY` of the copy in the setting's folder renews it once.
# corvinel-cli.exe is built here with its addresses pointed at the stand-in
# (under build/service-test/windows, shared with service_test.sh).
#
#   tests/windows/copies_test.sh SERVICE-STANDIN WINDOWS-DEPS WINDOWS-QT
set -euo pipefail
standin="$(realpath "$1")"
deps="$2"
qt="$3"
cd "$(dirname "$0")/../.."
name=copies_test
. tests/windows/common.sh

begin_test
start_standin "$standin"
build="$PWD/build/service-test/windows"
cmake --preset windows-app -B "$build" -DCORVINEL_BUILD_TESTS=OFF -DCORVINEL_WINDOWS_DEPS="$deps" \
  -DCORVINEL_WINDOWS_QT="$qt" "${windows_settings[@]}" >/dev/null
cmake --build "$build" --target corvinel-cli >/dev/null
cli="$build/cli/corvinel-cli.exe"

new_wine_prefix "$work/wine"
WINEPATH="$(winepath -w "$qt/bin")"
export WINEPATH
unset DISPLAY
export TZ=UTC
# The console's CR LF read as lines.
run() {
  local status=0
  wine "$cli" "$@" >"$work/out.crlf" 2>"$work/err.crlf" || status=$?
  tr -d '\r' <"$work/out.crlf" >"$work/out"
  tr -d '\r' <"$work/err.crlf" >"$work/err"
  return "$status"
}
# The text of a profile file of either encoding, in UTF-8 with LF.
text() {
  case "$(head -c 2 "$1" | od -An -tx1 | tr -d ' ')" in
    fffe) tail -c +3 "$1" | iconv -f UTF-16LE -t UTF-8 ;;
    *) sed '1s/^\xef\xbb\xbf//' "$1" ;;
  esac | tr -d '\r'
}
cert_of() { text "$1" | sed -n '/^<cert>/,/^<\/cert>/p'; }
mark_of() { head -c "$2" "$1" | od -An -tx1 | tr -d ' '; }

userprofile="$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')")"
# The profile, saved where the save dialog proposes.
profile="$userprofile/Downloads/riseup.ovpn"
mkdir -p "$(dirname "$profile")"
profile_path="$(winepath -w "$profile")"
run generate --gateway vpn07-ams.riseup.test --output "$profile_path" || fail "generate: $(cat "$work/err")"

# OpenVPN GUI's folders: the default one under the user's profile, and the
# one the user's setting names.
config="$userprofile/OpenVPN/config"
imported="$config/riseup/riseup.ovpn"
unrelated="$config/home/home.ovpn"
setting="$work/wine/drive_c/VPN profiles"
copy="$setting/riseup.ovpn"
mkdir -p "$(dirname "$imported")" "$(dirname "$unrelated")" "$setting"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE <"$profile"; } >"$imported"
{ printf '\xef\xbb\xbf'; tr -d '\r' <"$profile"; } >"$copy"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj /CN=home \
  -keyout "$work/home-key.pem" -out "$work/home-cert.pem" 2>/dev/null
{
  printf 'client\r\nremote vpn.home.test 1194\r\n<cert>\r\n'
  sed 's/$/\r/' "$work/home-cert.pem"
  printf '</cert>\r\n<key>\r\n'
  sed 's/$/\r/' "$work/home-key.pem"
  printf '</key>\r\n'
} >"$unrelated"
unrelated_sum="$(sha256sum <"$unrelated")"
wine reg add 'HKCU\Software\OpenVPN-GUI' /v config_dir /t REG_SZ /d '%SystemDrive%\VPN profiles' /f >/dev/null 2>&1 ||
  fail "the setting config_dir could not be written"

# --- renew FILE: the profile and both copies ---
old_cert="$(cert_of "$profile")"
echo new-cert >&4
sleep 0.5
run renew "$profile_path" --verbose || fail "renew failed: $(cat "$work/err")"
new_cert="$(cert_of "$profile")"
[ "$new_cert" != "$old_cert" ] || fail "renew kept the profile's old certificate"
[ "$(cert_of "$imported")" = "$new_cert" ] || fail "the imported copy was not renewed"
[ "$(cert_of "$copy")" = "$new_cert" ] || fail "the copy in the setting's folder was not renewed"
[ "$(text "$imported")" = "$(text "$profile")" ] || fail "the imported copy differs from the renewed profile"
[ "$(text "$copy")" = "$(text "$profile")" ] || fail "the setting's copy differs from the renewed profile"
[ "$(mark_of "$imported" 2)" = fffe ] || fail "the imported copy lost its UTF-16LE mark"
[ "$(mark_of "$copy" 3)" = efbbbf ] || fail "the setting's copy lost its UTF-8 mark"
! grep -q $'\r' "$copy" || fail "the setting's copy got CR LF line ends"
[ "$(sha256sum <"$unrelated")" = "$unrelated_sum" ] || fail "the unrelated profile changed"
[ "$(ls -A "$(dirname "$imported")")" = riseup.ovpn ] || fail "renew left beside the copy: $(ls -A "$(dirname "$imported")")"
grep -qFx "Renewed the client certificate in OpenVPN GUI's copy $(winepath -w "$imported")" "$work/out" ||
  fail "the imported copy is not named: $(cat "$work/out")"
grep -qFx "Renewed the client certificate in OpenVPN GUI's copy C:\\VPN profiles\\riseup.ovpn" "$work/out" ||
  fail "the setting's copy is not named: $(cat "$work/out")"
grep -qF "looking for OpenVPN GUI's copies of the profile (*.ovpn) in $(winepath -w "$config"), C:\\VPN profiles and their sub-folders" "$work/err" ||
  fail "--verbose does not say where it looked: $(cat "$work/err")"
pass "renew FILE renews the imported copy (UTF-16LE) and the setting's copy (UTF-8, LF) in their encodings, and leaves the unrelated profile"
cat "$work/out" "$work/err" >"$work/transcript-1"

# --- a read-only copy: named, left as it was, status 1; the others renewed ---
chmod a-w "$imported"
imported_sum="$(sha256sum <"$imported")"
echo new-cert >&4
sleep 0.5
status=0
run renew "$profile_path" || status=$?
[ "$status" -eq 1 ] || fail "renew with a read-only copy ended with status $status, not 1"
[ "$(sha256sum <"$imported")" = "$imported_sum" ] || fail "the read-only copy changed"
grep -qF "corvinel-cli: could not renew OpenVPN GUI's copy $(winepath -w "$imported"): " "$work/err" ||
  fail "the read-only copy is not named: $(cat "$work/err")"
grep -qFx "corvinel-cli: 1 copy of the profile in OpenVPN GUI's folders could not be renewed." "$work/err" ||
  fail "no failure said at the end: $(cat "$work/err")"
[ "$(cert_of "$profile")" != "$new_cert" ] || fail "the profile was not renewed"
[ "$(cert_of "$copy")" = "$(cert_of "$profile")" ] || fail "the writable copy was not renewed"
pass "a read-only copy is named with its reason and left as it was, status 1; the profile and the other copy are renewed"
cat "$work/out" "$work/err" >"$work/transcript-2"

# --- renew COPY: the copy in the setting's folder, once ---
chmod u+w "$imported"
before="$(cert_of "$copy")"
echo new-cert >&4
sleep 0.5
run renew 'C:\VPN profiles\riseup.ovpn' --verbose || fail "renew of the copy failed: $(cat "$work/err")"
[ "$(cert_of "$copy")" != "$before" ] || fail "renew of the copy kept its certificate"
[ "$(grep -c '^Renewed' "$work/out")" -eq 1 ] || fail "renew of the copy renewed more: $(cat "$work/out")"
pass "renew COPY renews the copy in OpenVPN GUI's folder, once"
cat "$work/out" "$work/err" >"$work/transcript-3"
if [ -n "${TRANSCRIPT:-}" ]; then
  cat "$work/transcript-1" "$work/transcript-2" "$work/transcript-3" >"$TRANSCRIPT"
fi
