#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows corvinel-cli at work: the real program, built with its addresses
# pointed at the loopback stand-in of the service, runs gateways --latency,
# generate, show and renew. Everything runs in a network namespace of its
# own whose hosts file names two of the stand-in's gateways (each listening
# on port 53 of a loopback address); the third does not resolve.
#
#   tools/cli-transcript.sh        (as root: it makes the namespace)
#
# Needs python3 and iproute2 besides the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inside ]; then
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target service_standin >/dev/null
  exec unshare --net --mount "$0" --inside
fi

work=$PWD/build/cli-transcript
standin=$PWD/build/debug/tools/service_standin
mkdir -p "$work"
rm -f "$work"/*.ovpn
ip link set lo up
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
printf '127.0.0.1 localhost\n127.0.0.2 vpn01-par.riseup.test\n127.0.0.1 vpn07-ams.riseup.test\n' >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
python3 -c '
import socket, threading, time
def serve(address):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, 53))
    s.listen(16)
    while True:
        s.accept()[0].close()
for address in ("127.0.0.1", "127.0.0.2"):
    threading.Thread(target=serve, args=(address,), daemon=True).start()
time.sleep(3600)' &
gateways=$!
exec 4> >("$standin" serve "$work" >"$work/settings" 2>"$work/standin.log")
trap 'exec 4>&-; kill $gateways 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ "$(wc -l <"$work/settings")" -ge 3 ] && break; sleep 0.1; done
settings=()
while IFS= read -r line; do settings+=("-D$line"); done <"$work/settings"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVINEL_BUILD_TESTS=OFF "${settings[@]}" >/dev/null
cmake --build "$work/build" --target corvinel-cli >/dev/null

cd "$work"
export PATH=$work/build/cli:$PATH
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
run() { echo "\$ $*"; "$@"; echo "[exit status $?]"; }
set +e
run corvinel-cli --version
run corvinel-cli gateways --latency
run corvinel-cli generate --gateway fastest --proto udp --os linux --output riseup.ovpn
run ls -l riseup.ovpn
run corvinel-cli show riseup.ovpn
run corvinel-cli renew riseup.ovpn --if-expires-within 10
run chmod 640 riseup.ovpn
echo new-cert >&4
sleep 1
run corvinel-cli renew riseup.ovpn
run corvinel-cli show riseup.ovpn
run ls -l riseup.ovpn
run corvinel-cli generate --port 8080 --output x.ovpn
run corvinel-cli --verbose gateways --provider https://127.0.0.1:1/provider.json
