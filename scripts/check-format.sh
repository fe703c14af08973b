#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ source and header tracked by git is formatted as
# .clang-format says, and lists the ones that are not. Test data and fuzz
# seeds are inputs, never formatted.
#
#   scripts/check-format.sh         checks; fails listing the files that differ
#   scripts/check-format.sh --fix   formats those files in place
#
# Another clang-format version lays some lines out differently, so the check
# uses the one Debian 12 has (14) and refuses any other.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "check-format.sh: the only option is --fix, not \"$1\"" >&2; exit 2 ;;
esac

format=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null; then
    format="$candidate"
    break
  fi
done
if [ -z "$format" ]; then
  echo "check-format.sh: clang-format is missing (Debian package clang-format)" >&2
  exit 2
fi
version="$("$format" --version)"
if ! [[ "$version" =~ version\ 14\. ]]; then
  echo "check-format.sh: needs clang-format 14, found: $version" >&2
  exit 2
fi

differ=()
while IFS= read -r -d '' file; do
  case "$file" in
    tests/data/* | fuzz/corpus/*) continue ;;
  esac
  if ! "$format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    differ+=("$file")
  fi
done < <(git ls-files -z -- '*.cpp' '*.h')

[ ${#differ[@]} -eq 0 ] && exit 0
if $fix; then
  "$format" -i -- "${differ[@]}"
  printf 'Formatted %s\n' "${differ[@]}"
  exit 0
fi
echo "These files are not formatted as .clang-format says (scripts/check-format.sh --fix formats them):" >&2
printf '  %s\n' "${differ[@]}" >&2
exit 1
