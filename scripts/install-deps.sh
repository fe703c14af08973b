#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages one use of the project needs:
#   install-deps.sh run       building the program and starting its window (make run)
#   install-deps.sh [test]    also the tests, benchmarks and fuzz targets (make test, make build)
#   install-deps.sh windows   also the Windows cross build and its tests under Wine
# Each mode holds the one before it. With --list, prints the mode's packages
# instead. Idempotent: does nothing (and says nothing) when everything is
# already there.
set -euo pipefail

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
mode="${1:-test}"
case "$mode" in
  run | test | windows) ;;
  *) echo "install-deps.sh: the mode is run, test or windows, not \"$mode\"" >&2; exit 2 ;;
esac

packages=(
  # toolchain (pkg-config: Qt's CMake files find some of Qt's own needs with it)
  g++ make cmake ninja-build pkg-config
  # libraries
  libcurl4-openssl-dev libssl-dev qt6-base-dev libgl-dev
  # what the window needs at run time: Qt's X11/Wayland platform plugins, a
  # font, and the CA store the service's certificate is checked against
  qt6-qpa-plugins fonts-dejavu-core ca-certificates
)
if [ "$mode" != run ]; then
  packages+=(
    # tests and benchmarks (Qt's private headers: a test re-reads the system locale)
    qt6-base-private-dev
    openssl googletest libgtest-dev libbenchmark-dev rapidjson-dev
    # the yardstick for whole retrievals in the benchmarks
    curl
    # the format check (scripts/check-format.sh): clang-format 14
    clang-format
    # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
    clang-16 libfuzzer-16-dev libclang-rt-16-dev
    # the window tests' fonts
    fonts-liberation
    # real OpenVPN client and namespaces for the acceptance test
    openvpn iproute2
    # the year of renewals: every program of it on a faked date
    faketime libfaketime
    # the real NetworkManager daemon with its openvpn plugin, on a private
    # system bus, for the tests of renewing imported connections
    network-manager network-manager-openvpn dbus-daemon util-linux
    # a real display and window inspection for the package test
    xvfb xauth x11-utils
    # Windows resource check and Linux packaging checks
    binutils-mingw-w64-x86-64 desktop-file-utils appstream dpkg-dev file lintian
    # closing a window the way a window manager does (tests/packaging)
    libxcb1-dev
    # checking the renewal timer's units and the command line's man page
    systemd groff-base
    # renders the pictures from their drawing (tools/make-icons.sh) and
    # clicks through the program for the screenshots (tools/screenshots.sh);
    # tools/add-spdx.sh and its test
    librsvg2-bin xdotool git
  )
fi
if [ "$mode" = windows ]; then
  packages+=(
    # the MinGW-w64 cross compilers (POSIX threads flavour: std::thread)
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    # runs the Windows test programs here
    wine wine64
    # fetching and building Debian's sources of OpenSSL, curl, GoogleTest and Qt
    perl
    # the Windows installer (scripts/windows-package.sh)
    nsis
  )
fi

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
else
  sudo=""
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
