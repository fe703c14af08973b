#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Qt (qtbase: Core, Gui, Widgets, Test and the windows and
# offscreen platform plugins) for 64-bit Windows with MinGW-w64 from Debian's
# source package of the version installed for the Linux build, into the same
# cache as scripts/windows-deps.sh. Prints the Qt prefix on its last line;
# rebuilds only when the Qt source, the compiler or the recipe changes.
#
# Shared Qt (DLLs, as a Windows program ships them), with the MinGW runtime
# linked into each DLL so nothing but Qt's own DLLs has to sit beside the
# program. moc, rcc and uic are the Linux ones (qt6-base-dev-tools).
#
# Long: the prefix's BUILD-TIMES says what configure and build took. Run it
# under nice when the machine is shared; CORVINEL_JOBS sets the parallel jobs.
# With --if-built it builds nothing: it prints the prefix when the build is
# there, and nothing when it is not.
set -euo pipefail
if_built=0
[ "${1:-}" = --if-built ] && if_built=1

here="$(cd "$(dirname "$0")" && pwd)"
# Bump when the way Qt is configured or built changes.
recipe=1

"$here/install-deps.sh" windows

. "$here/windows-source.sh"

qt_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
mingw_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
key="qt-r${recipe}_qtbase-${qt_version}_gcc-${mingw_version}"
prefix="$cache_root/$key"

exit_if_built
[ $if_built -eq 1 ] && exit 0
ensure_sources
# One Qt build at a time, on a lock of its own: the libraries of
# windows-deps.sh need not wait an hour for it.
lock_cache .qt-lock

# Under the lock, a build folder left here is a failed or interrupted run's.
rm -rf "$cache_root"/build-qt.*
work="$(mktemp -d "$cache_root/build-qt.XXXXXX")"
# The build folder stays after a failure, with its logs.
trap '[ -f "$prefix/.complete" ] || echo "windows-qt.sh: failed; logs in $work" >&2' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"

echo "Building Qt $qt_version for Windows (logs in $work)" >&2
src="$(fetch qt6-base "$qt_version")"

# What stays: Core, Gui, Widgets and Test; the windows platform plugin with
# the windowsvista style and accessibility, offscreen for tests (it needs
# FreeType); PNG for the pictures; regular expressions for the file dialog's
# filters. Everything else is off: other modules, OpenGL, image formats and
# widgets the program does not use. No library of the Linux system can serve a
# Windows build, so zlib, libpng, FreeType, HarfBuzz, PCRE2 and
# double-conversion are Qt's bundled copies and pkg-config is not asked.
# Debian's source lacks the Wintab header (tablet input) and Direct2D's plugin
# needs it too: both off. Without Direct2D QtGui leaves out the DirectWrite 3
# font database the windows plugin would still ask for, so that is off too.
features_off=(
  concurrent network printsupport sql xml dbus
  vulkan vkgen direct2d directwrite3 tabletevent sessionmanager systemtrayicon
  jpeg gif ico movie pdf textodfwriter textmarkdownreader textmarkdownwriter
  jalalicalendar islamiccivilcalendar
  graphicsview mdiarea wizard calendarwidget datetimeedit dial lcdnumber splashscreen
  undoview columnview fontcombobox fontdialog colordialog keysequenceedit toolbox
  datawidgetmapper
  windeployqt androiddeployqt qmake
)
options=(
  -prefix "$prefix" -release -shared -qt-host-path /usr
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-glib -no-zstd -no-pkg-config
  -qt-zlib -qt-libpng -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
)
for feature in "${features_off[@]}"; do
  options+=("-no-feature-$feature")
done

mkdir "$work/qt-build"
start=$SECONDS
# Debian keeps the host Qt's CMake packages under lib/<triplet>/cmake, not the
# lib/cmake that QT_HOST_PATH implies.
(cd "$work/qt-build" && "$src/configure" "${options[@]}" -- \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -print-multiarch)/cmake" \
  -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static) \
  >"$work/qt-configure.log" 2>&1 || { tail -80 "$work/qt-configure.log" >&2; exit 1; }
configure_seconds=$((SECONDS - start))
echo "Qt configured in ${configure_seconds}s" >&2

start=$SECONDS
cmake --build "$work/qt-build" --parallel "$jobs" >"$work/qt-build.log" 2>&1 ||
  { grep -B5 -A20 -m3 'FAILED:' "$work/qt-build.log" >&2 || tail -50 "$work/qt-build.log" >&2; exit 1; }
build_seconds=$((SECONDS - start))
echo "Qt built in ${build_seconds}s" >&2

cmake --install "$work/qt-build" --strip >"$work/qt-install.log" 2>&1 ||
  { tail -50 "$work/qt-install.log" >&2; exit 1; }
cp "$work/qt-build/config.summary" "$prefix/"
printf 'configure %ss\nbuild %ss\njobs %s\n' "$configure_seconds" "$build_seconds" "$jobs" >"$prefix/BUILD-TIMES"

rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
