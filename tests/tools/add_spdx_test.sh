#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tools/add-spdx.sh on a small tree of every kind of file it knows, and of
# some it must leave alone: the line lands first, or second after a #! line or
# an XML declaration, with the file's own line ends; test data, documents and
# files that already have one stay as they are; a second run changes nothing.
#
# add_spdx_test.sh SOURCE-DIR
set -euo pipefail

script="$1/tools/add-spdx.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
git init -q .
mkdir -p core tests/data .ci ui scripts
printf '#include "core/A.h"\n' >core/A.cpp
printf 'int a;\r\nint b;\r\n' >core/Crlf.h
printf '#!/usr/bin/env bash\necho hi\n' >scripts/x.sh
chmod +x scripts/x.sh
printf '#!/usr/bin/env bash\nmake test\n' >.ci/run
printf 'add_library(a A.cpp)\n' >CMakeLists.txt
printf '#define X @X@\n' >core/config.h.cmake
printf 'Name "x"\n' >core/setup.nsi.in
printf '<?xml version="1.0" encoding="UTF-8"?>\n<ui version="4.0"/>\n' >ui/Form.ui
printf '<RCC/>\n' >ui/res.qrc
printf '.TH X 1\n' >core/x.1.in
printf '// SPDX-License-Identifier: MIT\nint kept;\n' >core/Kept.cpp
printf 'int fixture;\n' >tests/data/fixture.cpp
printf '# Notes\n' >README.md
git add -A

out="$("$script" 2>/dev/null)"
id="SPDX-License-Identifier: GPL-3.0-or-later"
expect() {  # FILE CONTENT
  [ "$(cat "$1"; echo .)" = "$2." ] || fail "$1 is now: $(cat -A "$1")"
}
expect core/A.cpp "// $id"$'\n''#include "core/A.h"'$'\n'
expect core/Crlf.h "// $id"$'\r\n''int a;'$'\r\n''int b;'$'\r\n'
expect scripts/x.sh '#!/usr/bin/env bash'$'\n'"# $id"$'\n''echo hi'$'\n'
[ -x scripts/x.sh ] || fail "scripts/x.sh lost its executable bit"
expect .ci/run '#!/usr/bin/env bash'$'\n'"# $id"$'\n''make test'$'\n'
expect CMakeLists.txt "# $id"$'\n''add_library(a A.cpp)'$'\n'
expect core/config.h.cmake "// $id"$'\n''#define X @X@'$'\n'
expect core/setup.nsi.in "; $id"$'\n''Name "x"'$'\n'
expect ui/Form.ui '<?xml version="1.0" encoding="UTF-8"?>'$'\n'"<!-- $id -->"$'\n''<ui version="4.0"/>'$'\n'
expect ui/res.qrc "<!-- $id -->"$'\n''<RCC/>'$'\n'
expect core/x.1.in ".\\\" $id"$'\n''.TH X 1'$'\n'
expect core/Kept.cpp '// SPDX-License-Identifier: MIT'$'\n''int kept;'$'\n'
expect tests/data/fixture.cpp 'int fixture;'$'\n'
expect README.md '# Notes'$'\n'
[ "$(wc -l <<<"$out")" -eq 10 ] || fail "it named other files than the ten it changed: $out"

git add -A
"$script" 2>/dev/null
git diff --quiet || fail "a second run changed: $(git diff --name-only)"

# Only the paths it is given.
printf 'int more;\n' >core/More.cpp
printf 'int other;\n' >ui/Other.cpp
git add -A
"$script" core >/dev/null 2>&1
expect core/More.cpp "// $id"$'\n''int more;'$'\n'
expect ui/Other.cpp 'int other;'$'\n'

# A copy of the script in the tree gives itself the line and still finishes.
mkdir -p tools
sed '/^# SPDX-License-Identifier/d' "$script" >tools/add-spdx.sh
chmod +x tools/add-spdx.sh
git add -A
tools/add-spdx.sh tools >/dev/null 2>&1 || fail "the script's copy failed on itself"
[ "$(sed -n 2p tools/add-spdx.sh)" = "# $id" ] || fail "the script's copy lacks the line: $(head -n 3 tools/add-spdx.sh)"
echo "PASS: add-spdx.sh"
