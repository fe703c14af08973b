# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts that cross-build libraries for Windows from Debian's
# source packages (windows-deps.sh, windows-qt.sh); sourced, not run.

cache_root="${CORVINEL_WINDOWS_CACHE:-/var/cache/corvinel-windows}"
jobs="${CORVINEL_JOBS:-$(nproc)}"

if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
else
  sudo=""
fi

# apt-get source needs the deb-src entries of the suites the binaries came from.
ensure_sources() {
  # grep reads to the end: with -q it could close the pipe early, and under
  # pipefail apt-cache's broken pipe would count as "no sources".
  if apt-cache showsrc openssl 2>/dev/null | grep '^Version:' >/dev/null; then
    return
  fi
  local list=/etc/apt/sources.list.d/corvinel-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
  else
    . /etc/os-release
    $sudo tee "$list" >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
  $sudo apt-get update -qq
}

# Unpacks Debian's source of the given version into $work and prints its
# folder. When the archive no longer serves that version (a newer point release
# replaced it), the newest version it does serve is taken, and said so.
fetch() {
  local package="$1" wanted="$2" listed version candidates=()
  listed="$(apt-cache showsrc "$package" | sed -n 's/^Version: //p')"
  for version in $listed; do
    [ "$version" = "$wanted" ] && candidates=("$wanted")
  done
  for version in $(printf '%s\n' $listed | sort -u | sort_versions); do
    [ "$version" != "$wanted" ] && candidates+=("$version")
  done
  for version in "${candidates[@]}"; do
    if (cd "$work" && apt-get source -qq "$package=$version" >"$work/$package-source.log" 2>&1); then
      [ "$version" = "$wanted" ] ||
        echo "${0##*/}: $package $wanted is not served any more; building $version instead" >&2
      echo "$package $version" >>"$prefix/SOURCES"
      find "$work" -maxdepth 1 -mindepth 1 -type d -name "$package-*" -print -quit
      return
    fi
    rm -rf "${work:?}/$package"[-_]*
  done
  cat "$work/$package-source.log" >&2
  echo "${0##*/}: no source of $package could be fetched" >&2
  exit 1
}

# Newest first, by Debian's ordering.
sort_versions() {
  local sorted=() v i inserted
  while read -r v; do
    inserted=()
    local placed=0
    for i in "${sorted[@]}"; do
      if [ $placed -eq 0 ] && dpkg --compare-versions "$v" gt "$i"; then
        inserted+=("$v")
        placed=1
      fi
      inserted+=("$i")
    done
    [ $placed -eq 0 ] && inserted+=("$v")
    sorted=("${inserted[@]}")
  done
  printf '%s\n' "${sorted[@]}"
}

# Prints $prefix and ends the script when its build is complete.
exit_if_built() {
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
}

# Makes the cache folder the caller's and takes the lock file $1 there: one
# build at a time; a caller that waited then finds the work done.
lock_cache() {
  $sudo mkdir -p "$cache_root"
  $sudo chown "$(id -u):$(id -g)" "$cache_root"
  exec 9>"$cache_root/$1"
  flock 9
  exit_if_built
}
