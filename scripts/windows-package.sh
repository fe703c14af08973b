#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds corvinel.exe and corvinel-cli.exe for 64-bit Windows (release, with
# the cross-built Qt, OpenSSL and libcurl of windows-qt.sh and windows-deps.sh)
# and packages them three ways under build/windows-app/package/:
#   Corvinel/                               the folder a user runs from
#   Corvinel-<version>-windows-x64.zip      that folder, for people who don't install
#   Corvinel-<version>-windows-x64-setup.exe the per-user installer (NSIS)
# The folder holds the two programs and only the Qt DLLs and plugins they
# load: the DLLs are found by following each file's imports, the way
# windeployqt does. OpenSSL, libcurl and the MinGW runtime are linked in.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
deps="$(scripts/windows-deps.sh | tail -n 1)"
qt="$(scripts/windows-qt.sh | tail -n 1)"

build=build/windows-app
cmake --preset windows-app -DCORVINEL_WINDOWS_DEPS="$deps" -DCORVINEL_WINDOWS_QT="$qt" >/dev/null
cmake --build --preset windows-app --target corvinel corvinel-cli

# The version and copyright as the build made them into its header.
about="$build/generated/version/corvinel-version.h"
version="$(sed -n 's/^#define CORVINEL_VERSION "\(.*\)"$/\1/p' "$about")"
copyright="$(sed -n 's/^#define CORVINEL_COPYRIGHT "\(.*\)"$/\1/p' "$about")"
[ -n "$version" ] && [ -n "$copyright" ] || { echo "windows-package.sh: no version or copyright in $about" >&2; exit 1; }
out="$build/package"
folder="$out/Corvinel"
rm -rf "$out"
mkdir -p "$folder/platforms" "$folder/styles"
cp "$build/app/corvinel.exe" "$build/cli/corvinel-cli.exe" "$folder/"
# The licence beside the programs, with Windows line ends for Notepad and
# the installer's licence page.
sed 's/$/\r/' LICENSE >"$folder/LICENSE.txt"
# The window's platform and its native look; nothing else is loaded.
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
if [ -f "$qt/plugins/styles/qwindowsvistastyle.dll" ]; then
  cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
else
  rmdir "$folder/styles"
fi

# Every DLL of Qt's that something in the folder imports, and what those import.
objdump=x86_64-w64-mingw32-objdump
queue=("$folder"/*.exe "$folder"/*/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r dll; do
    [ -f "$folder/$dll" ] && continue
    if [ -f "$qt/bin/$dll" ]; then
      cp "$qt/bin/$dll" "$folder/"
      queue+=("$folder/$dll")
    fi
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# The uninstaller removes exactly the installed files, so a user's own files
# in the folder survive it (and keep the folder).
uninstall_list="$out/uninstall-files.nsh"
(
  cd "$folder"
  find . -type f | sort | sed -e 's#^\./##' -e 's#/#\\#g' -e 's#.*#  Delete "$INSTDIR\\&"#'
  find . -mindepth 1 -type d | sort -r | sed -e 's#^\./##' -e 's#/#\\#g' -e 's#.*#  RMDir "$INSTDIR\\&"#'
) >"$uninstall_list"

name="Corvinel-$version-windows-x64"
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip Corvinel)

sed -e "s|@PROJECT_VERSION@|$version|g" \
    -e "s|@CORVINEL_COPYRIGHT@|$copyright|g" \
    -e "s|@CORVINEL_LICENSE@|$PWD/$folder/LICENSE.txt|g" \
    -e "s|@CORVINEL_INSTALLER@|$PWD/$out/$name-setup.exe|g" \
    -e "s|@CORVINEL_ICON@|$PWD/app/resources/corvinel.ico|g" \
    -e "s|@CORVINEL_FOLDER@\\\\|$PWD/$folder/|g" \
    -e "s|@CORVINEL_UNINSTALL_LIST@|$PWD/$uninstall_list|g" \
    cmake/windows/corvinel.nsi.in >"$out/corvinel.nsi"
makensis -V2 "$out/corvinel.nsi"

du -sb "$folder" "$out/$name.zip" "$out/$name-setup.exe" | awk '{printf "%s\t%.1f MiB\n", $2, $1 / 1048576}'
