#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows packages of scripts/windows-package.sh under Wine:
#  - the folder: every DLL a program or DLL in it imports is in it or is
#    Windows' own, and corvinel-cli.exe runs from it with nothing else on PATH;
#  - the installer: a silent per-user install in a fresh Wine prefix puts the
#    programs, the Start-menu entry, the uninstall entry and the PATH entry in
#    place; the installed window starts and shows itself on Xvfb; the silent
#    uninstall takes all of it away again and leaves a user's own file.
#
#   tests/windows/package_test.sh PACKAGE-DIR
set -euo pipefail
package="$(cd "$1" && pwd)"
folder="$package/Corvinel"
setup="$(ls "$package"/Corvinel-*-setup.exe)"

name=package_test
. "$(dirname "$0")/common.sh"

begin_test

new_wine_prefix "$work/wine"
system32="$WINEPREFIX/drive_c/windows/system32"

# Imports: in the folder, or a DLL Windows itself has.
while IFS= read -r -d '' file; do
  while read -r dll; do
    # API sets are names the Windows loader maps to its own DLLs.
    [[ "${dll,,}" == api-ms-win-* || "${dll,,}" == ext-ms-* ]] && continue
    [ -n "$(find "$folder" "$system32" -maxdepth 2 -iname "$dll" -print -quit)" ] ||
      fail "${file#"$folder"/} imports $dll, which is neither in the folder nor part of Windows"
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
pass "every import of the folder's programs and DLLs is there"

version="$(wine "$folder/corvinel-cli.exe" --version | tr -d '\r')"
[[ "$version" == corvinel-cli\ * ]] || fail "corvinel-cli.exe --version from the folder said: $version"
pass "corvinel-cli.exe runs from the folder: $version"

# Install for this user alone, silently, for a user who has a PATH of their own.
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\Tools' /f >/dev/null
status=0
wine "$setup" /S || status=$?
[ $status -eq 0 ] || fail "the installer ended with status $status"
wineserver --wait
installed="$(find "$WINEPREFIX/drive_c/users" -ipath '*/AppData/Local/Programs/Corvinel' -type d -print -quit)"
[ -n "$installed" ] || fail "nothing installed under AppData\\Local\\Programs"
for f in corvinel.exe corvinel-cli.exe uninstall.exe LICENSE.txt platforms/qwindows.dll; do
  [ -f "$installed/$f" ] || fail "the install lacks $f"
done
cmp -s "$folder/corvinel.exe" "$installed/corvinel.exe" || fail "the installed corvinel.exe differs from the folder's"
shortcut="$(find "$WINEPREFIX/drive_c/users" -ipath '*/Start Menu/Programs/Corvinel.lnk' -print -quit)"
[ -n "$shortcut" ] || fail "no Start-menu entry"
grep -aq "corvinel.exe" "$shortcut" || fail "the Start-menu entry does not name corvinel.exe"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvinel' /v UninstallString |
  grep -q 'uninstall.exe' || fail "no uninstall entry"
path="$(wine reg query 'HKCU\Environment' /v Path | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ\s*//p')"
[[ "$path" == 'C:\Tools;'*'\Programs\Corvinel' ]] || fail "the user's PATH lacks the program folder: $path"
wineserver -k; wineserver --wait
version="$(wine cmd /c corvinel-cli --version | tr -d '\r')"
[[ "$version" == corvinel-cli\ * ]] || fail "corvinel-cli is not found on the user's PATH: $version"
pass "installed per user: programs, Start-menu entry, uninstall entry, corvinel-cli on PATH"

# The installed window starts and shows itself.
start_xvfb
wine "$installed/corvinel.exe" >"$work/program.log" 2>&1 &
programs=($!)
wait_for_window '"Corvinel":' 300 >/dev/null ||
  { cat "$work/program.log" >&2; fail "the installed corvinel.exe showed no window"; }
stop_programs
unset DISPLAY
pass "the installed corvinel.exe shows its window"

# A user's own file in the folder survives the uninstall; everything else goes.
echo "mine" >"$installed/my-notes.txt"
status=0
wine "$installed/uninstall.exe" /S || status=$?
[ $status -eq 0 ] || fail "the uninstaller ended with status $status"
wineserver --wait
# The uninstaller runs from a copy in the temporary folder; give it time.
for _ in $(seq 100); do [ -f "$installed/corvinel.exe" ] || break; sleep 0.1; done
[ "$(cd "$installed" && find . -mindepth 1 | sort)" = "./my-notes.txt" ] ||
  fail "the uninstall left: $(cd "$installed" && find . -mindepth 1 | tr '\n' ' ')"
[ -z "$(find "$WINEPREFIX/drive_c/users" -ipath '*/Start Menu/Programs/Corvinel.lnk' -print -quit)" ] ||
  fail "the Start-menu entry is still there"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvinel' >/dev/null 2>&1; then
  fail "the uninstall entry is still there"
fi
path="$(wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ\s*//p' || true)"
[ "$path" = 'C:\Tools' ] || fail "the user's PATH is not what it was before the install: $path"
pass "uninstalled: programs, entries and PATH gone; the user's own file kept"
