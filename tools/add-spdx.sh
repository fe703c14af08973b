#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence's SPDX line at the top of every source and build file
# tracked by git that lacks one: C++ sources and headers (with the C-like
# templates CMake fills in), CMake files, Makefiles, shell and Python scripts,
# the installer script, Qt's XML forms and resource lists, the man pages,
# systemd units, menu entry, AppStream data, Windows manifest and sanitizer
# suppressions. Below a #! line or an XML declaration, which must stay first;
# with the file's own line ends.
# Test data and fuzz seeds are inputs whose bytes matter: never touched.
# Running it again changes nothing.
#
#   tools/add-spdx.sh [PATH...]   the tracked files under PATHs (default: all)
set -euo pipefail

id="SPDX-License-Identifier: GPL-3.0-or-later"
root="$(git rev-parse --show-toplevel)"
cd "$root"

changed=0
while IFS= read -r -d '' file; do
  case "$file" in
    tests/data/* | fuzz/corpus/*) continue ;;
  esac
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  case "${file##*/}" in
    *.cpp | *.h | *.c | *.h.cmake | *.rc.in) line="// $id" ;;
    CMakeLists.txt | *.cmake | Makefile | *.sh | *.py) line="# $id" ;;
    *.service.in | *.timer | *.desktop | *.supp) line="# $id" ;;
    *.nsi.in | *.nsh) line="; $id" ;;
    *.ui | *.qrc | *.xml.in | *.manifest) line="<!-- $id -->" ;;
    *.1.in) line=".\\\" $id" ;;
    *)
      # Scripts without an extension (.ci/run) by their #! line.
      head -c 2 "$file" | cmp -s - <(printf '#!') || continue
      line="# $id"
      ;;
  esac
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier:' && continue

  first="$(head -n 1 "$file")"
  after=0
  case "$first" in
    '#!'* | '<?xml'*) after=1 ;;
  esac
  [[ "$first" == *$'\r' ]] && line+=$'\r'
  tmp="$(mktemp)"
  # The line through the environment: awk -v would read its backslashes.
  LINE="$line" awk -v after="$after" '
    NR == 1 && after == 0 { print ENVIRON["LINE"] }
    { print }
    NR == 1 && after == 1 { print ENVIRON["LINE"] }
    END { if (NR == 0) print ENVIRON["LINE"] }' "$file" >"$tmp"
  # A new file in its place, with its mode (scripts stay executable): bash
  # goes on reading the old one when this script gives itself the line.
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
  echo "$file"
  changed=$((changed + 1))
done < <(git ls-files -z -- "$@")
echo "add-spdx.sh: $changed file(s) given the SPDX line" >&2
