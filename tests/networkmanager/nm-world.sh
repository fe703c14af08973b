#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# NetworkManager for one test: run as
#   unshare --net --mount --uts --propagation private sh nm-world.sh DIR
# so that it sees only a network namespace of its own (loopback), cannot
# rename the host, and writes its state into tmpfs instead of the host's
# /run and /var/lib. Its system bus is a private dbus-daemon whose socket is
# DIR/bus; the test's commands reach it through DBUS_SYSTEM_BUS_ADDRESS. Inside
# the namespace it also answers at the usual path, where the openvpn plugin's
# helper (started by openvpn) reports the tunnel; without it the connect ends
# with "The VPN service stopped unexpectedly". The daemon keeps its connections
# as keyfiles in DIR/connections; DIR/hosts stands for /etc/hosts inside.
set -eu
dir=$1
mkdir -p "$dir/connections" "$dir/conf.d"
mount --make-rprivate /
# sysfs as this network namespace sees it: NetworkManager reads devices there.
# Read-only, as in a container: then NetworkManager does not wait for udev
# (which does not run here) to announce a device, and a veth can be managed.
umount -l /sys 2>/dev/null || true
mount -t sysfs -o ro sysfs /sys
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir /run/dbus
mount -t tmpfs -o mode=0700 tmpfs /var/lib/NetworkManager
mount --bind "$dir/hosts" /etc/hosts
# The variables (NAME=value words) in DIR/openvpn-environment, when the test
# gives them, reach the openvpn that the plugin starts, and nothing else: the
# plugin runs the program at its usual path, here a script in front of it.
if [ -f "$dir/openvpn-environment" ]; then
  : > "$dir/openvpn.real"
  mount --bind /usr/sbin/openvpn "$dir/openvpn.real"
  printf '#!/bin/sh\nexec env %s %s "$@"\n' "$(cat "$dir/openvpn-environment")" "$dir/openvpn.real" \
    > "$dir/openvpn.sh"
  chmod 0755 "$dir/openvpn.sh"
  mount --bind "$dir/openvpn.sh" /usr/sbin/openvpn
fi
ip link set lo up

cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat > "$dir/NetworkManager.conf" <<CONF
[main]
plugins=keyfile
auth-polkit=false
dns=none
rc-manager=unmanaged
hostname-mode=none
no-auto-default=*
[keyfile]
path=$dir/connections
[logging]
level=INFO
CONF

export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus"
dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile &
i=0
while [ ! -S "$dir/bus" ]; do
  i=$((i + 1))
  [ $i -le 200 ] || { echo "nm-world: no bus socket after 10 s" >&2; exit 1; }
  sleep 0.05
done
exec NetworkManager --debug --config="$dir/NetworkManager.conf" --config-dir="$dir/conf.d" \
  --system-config-dir="$dir/conf.d" --intern-config="$dir/intern.conf" --state-file="$dir/state" \
  --pid-file="$dir/NetworkManager.pid"
