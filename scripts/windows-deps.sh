#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds OpenSSL, libcurl and GoogleTest for 64-bit Windows with MinGW-w64
# from Debian's source packages of the versions installed for the Linux build,
# into a cache folder outside the checkout. Prints that folder (the prefix to
# build against) on its last line; rebuilds only what is missing.
#
# Static libraries: the test programs then carry everything they need, so Wine
# (or a Windows machine) runs them without DLLs to copy or a search path to set.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# Bump when the way the libraries are built changes.
recipe=1

"$here/install-deps.sh" windows

. "$here/windows-source.sh"
ensure_sources

# The cache is keyed by the versions installed for the Linux build.
installed() {
  dpkg-query -W -f='${source:Version}' "$1"
}
openssl_version="$(installed libssl-dev)"
curl_version="$(installed libcurl4-openssl-dev)"
gtest_version="$(installed googletest)"
mingw_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"

key="r${recipe}_openssl-${openssl_version}_curl-${curl_version}_googletest-${gtest_version}_gcc-${mingw_version}"
prefix="$cache_root/$key"

exit_if_built
# One build at a time; a second caller waits and then finds it done.
lock_cache .lock

work="$(mktemp -d "$cache_root/build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"

echo "Building OpenSSL $openssl_version for Windows" >&2
src="$(fetch openssl "$openssl_version")"
(
  cd "$src"
  # Only libcrypto and libssl, without loadable modules or engines: what
  # libcurl's TLS needs. CC gets the cross prefix from Configure.
  CC=gcc-posix ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- \
    --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
    no-shared no-module no-tests no-engine no-dso \
    no-comp no-ssl3 no-weak-ssl-ciphers no-srp no-gost no-idea no-md2 no-rc5 no-sctp no-capieng \
    >"$work/openssl-configure.log" 2>&1 || { cat "$work/openssl-configure.log" >&2; exit 1; }
  make -j"$jobs" build_libs >"$work/openssl-build.log" 2>&1 || { tail -50 "$work/openssl-build.log" >&2; exit 1; }
  make install_dev >"$work/openssl-install.log" 2>&1 || { tail -50 "$work/openssl-install.log" >&2; exit 1; }
)

echo "Building curl $curl_version for Windows" >&2
src="$(fetch curl "$curl_version")"
cmake -S "$src" -B "$work/curl-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCORVINEL_WINDOWS_DEPS="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_ZLIB=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DOPENSSL_USE_STATIC_LIBS=ON \
  >"$work/curl-configure.log" 2>&1 || { cat "$work/curl-configure.log" >&2; exit 1; }
cmake --build "$work/curl-build" -j"$jobs" >"$work/curl-build.log" 2>&1 ||
  { tail -50 "$work/curl-build.log" >&2; exit 1; }
cmake --install "$work/curl-build" >"$work/curl-install.log" 2>&1 || { cat "$work/curl-install.log" >&2; exit 1; }

echo "Building GoogleTest $gtest_version for Windows" >&2
src="$(fetch googletest "$gtest_version")"
cmake -S "$src" -B "$work/gtest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
  >"$work/gtest-configure.log" 2>&1 || { cat "$work/gtest-configure.log" >&2; exit 1; }
cmake --build "$work/gtest-build" -j"$jobs" >"$work/gtest-build.log" 2>&1 ||
  { tail -50 "$work/gtest-build.log" >&2; exit 1; }
cmake --install "$work/gtest-build" >"$work/gtest-install.log" 2>&1 || { cat "$work/gtest-install.log" >&2; exit 1; }

touch "$prefix/.complete"
echo "$prefix"
