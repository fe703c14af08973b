#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it: built from a release build of its own,
# checked by lintian, its dependencies and files checked, unpacked, and the
# unpacked program started on a real X display (Xvfb), where its window must
# appear as designed and the program must end cleanly when the window is closed.
#
# deb_test.sh SOURCE-DIR WORK-DIR CLOSE-WINDOW-TOOL
# WORK-DIR keeps the release build between runs so that reruns are quick.
set -euo pipefail

source_dir=$1
work=$2
close_window=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work"
rm -rf "$work/root" "$work/packages" "$work/x"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVINEL_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$work/build" >/dev/null
cpack --config "$work/build/CPackConfig.cmake" -B "$work/packages" >/dev/null
debs=("$work"/packages/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

# Dependencies: the runtime packages, no development or build-only ones;
# libcurl and OpenSSL as the network module links them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libcurl4 libssl3 qt6-qpa-plugins ca-certificates; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed"
done
for unwanted in -dev libcurl3-gnutls libcurl3-nss libasan libubsan; do
  [[ "$depends" != *"$unwanted"* ]] || fail "Depends holds $unwanted"
done
[ "$(dpkg-deb -f "$deb" Package)" = corvinel ] || fail "package name"

# Debian's own checks: no error and no warning.
lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"

root=$work/root
dpkg-deb -x "$deb" "$root"
id=org.example.corvinel
for f in usr/bin/corvinel usr/lib/corvinel/modules/libcorvinel-net.so "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
         "usr/share/icons/hicolor/256x256/apps/$id.png" "usr/share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
[ -x "$root/usr/bin/corvinel" ] || fail "/usr/bin/corvinel is not executable"
# The licence as Debian reads it: machine-readable, naming the holder and the GPL.
copyright="$root/usr/share/doc/corvinel/copyright"
[ -f "$copyright" ] || fail "missing /usr/share/doc/corvinel/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not machine-readable"
grep -qx 'Copyright: 2026 The Corvinel developers' "$copyright" || fail "the copyright file's holder"
grep -qx 'License: GPL-3+' "$copyright" || fail "the copyright file's licence"

# The command-line program, its man page and the renewal timer, which the
# package installs but enables for nobody.
for f in usr/bin/corvinel-cli usr/share/man/man1/corvinel-cli.1.gz \
         usr/lib/systemd/user/corvinel-renew@.service usr/lib/systemd/user/corvinel-renew@.timer; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
grep -qx 'ExecStart=/usr/bin/corvinel-cli renew %f --if-expires-within 10' \
  "$root/usr/lib/systemd/user/corvinel-renew@.service" || fail "the service does not run /usr/bin/corvinel-cli"
[ -z "$(find "$root" -name '*.wants')" ] || fail "the package enables a unit"
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control/$$"
[ ! -e "$work/control/$$/postinst" ] || fail "the package has a postinst"
rm -rf "$work/control"
for page in corvinel corvinel-cli; do
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "the man page of $page has groff warnings: $warnings"
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/corvinel-cli" --version)
[ "$version" = "corvinel-cli $(dpkg-deb -f "$deb" Version)" ] || fail "corvinel-cli --version says: $version"
# The network module is found beside the unpacked program: a request gets as
# far as connecting.
refused=$("$root/usr/bin/corvinel-cli" gateways --provider http://127.0.0.1:1/provider.json 2>&1) && fail "a request to port 1 succeeded"
[[ "$refused" == *"Connect to 127.0.0.1:1 failed."* ]] || fail "corvinel-cli without its network module: $refused"
file -b "$root/usr/share/icons/hicolor/256x256/apps/$id.png" | grep -q '^PNG image data, 256 x 256, 8-bit/color RGBA' \
  || fail "the theme icon is not a 256 x 256 RGBA PNG"

desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'Name=Corvinel' "$root/usr/share/applications/$id.desktop" || fail "desktop Name"
grep -qx 'Categories=Network;' "$root/usr/share/applications/$id.desktop" || fail "desktop Categories"
grep -qx 'Exec=corvinel' "$root/usr/share/applications/$id.desktop" || fail "desktop Exec"
appstreamcli validate --no-net --strict "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
# The tree as a whole: metainfo, menu entry and icon found together.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
[ "$(grep -c '<screenshot' "$root/usr/share/metainfo/$id.metainfo.xml")" -ge 1 ] || fail "no screenshots in the metainfo"

# A real display, on a display number Xvfb picks itself.
mkdir -p "$work/x"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/x/display" 2>"$work/x/xvfb.log" &
xvfb=$!
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/x/display" ] && break; sleep 0.1; done
[ -s "$work/x/display" ] || fail "Xvfb did not start: $(cat "$work/x/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/x/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$root/usr/bin/corvinel" >"$work/x/program.log" 2>&1 &
program=$!
window=
for _ in $(seq 150); do
  window=$(xwininfo -root -tree | awk '$2 == "\"Corvinel\":" { print $1; exit }')
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || fail "the program ended without a window: $(cat "$work/x/program.log")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled Corvinel: $(cat "$work/x/program.log")"
info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
height=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
echo "window $window: ${width} x ${height}"
[ "$width x $height" = "694 x 438" ] || fail "client area is $width x $height, not 694 x 438"
xprop -id "$window" WM_PROTOCOLS | grep -q WM_DELETE_WINDOW || fail "the window does not take WM_DELETE_WINDOW"
xprop -id "$window" _NET_WM_NAME | grep -q '= "Corvinel"$' || fail "window title"

"$close_window" "$window" || fail "could not send WM_DELETE_WINDOW"
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "the program still runs 10 s after its window was closed"
status=0
wait "$program" || status=$?
program=
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/x/program.log")"
echo "PASS: package built, validated, started on $DISPLAY and closed cleanly"
