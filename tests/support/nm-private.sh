#!/usr/bin/env bash
# A real NetworkManager for one test: a private system bus and the daemon inside a network
# namespace of the test's own, managing one end of a veth pair. Nothing of the machine's own
# bus or networking is touched.
#   nm-private.sh start DIR     fresh bus, namespace and daemon; prints the bus address
#   nm-private.sh bus DIR       only the private bus (for a mock daemon); prints its address
#   nm-private.sh daemon DIR    starts the daemon again (after kill), fresh state folders
#   nm-private.sh kill DIR [SIG] stops the daemon only (default KILL), the bus stays
#   nm-private.sh stop DIR      stops everything and removes the namespace
# DIR must be an empty or missing folder the test owns; the namespace is named after it.
# A test that dies without stopping (a sanitizer's abort) leaves nothing: start and bus
# watch the process that called them and stop everything when it is gone. A mock daemon
# the test started is stopped too when its pid is in DIR/mock.pid.
set -euo pipefail

cmd=${1:?usage: nm-private.sh start|daemon|kill|stop DIR}
dir=${2:?usage: nm-private.sh start|daemon|kill|stop DIR}
ns=dvnm-$(basename "$dir" | tr -cd 'A-Za-z0-9' | tail -c 20)

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "nm-private.sh: $tool is missing; scripts/deps.sh test installs it" >&2
            exit 1
        fi
    done
}

write_configs() {
    cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/> <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
    cat >"$dir/nm.conf" <<CONF
[main]
plugins=keyfile
no-auto-default=*
dns=none
rc-manager=unmanaged
hostname-mode=none
auth-polkit=false
dhcp=internal
systemd-resolved=false
[keyfile]
path=$dir/connections
unmanaged-devices=except:interface-name:veth0;except:interface-name:ppp*
[connectivity]
enabled=false
[logging]
level=INFO
backend=debug
CONF
}

bus_address() { echo "unix:path=$dir/bus.sock"; }

wait_ready() {
    local attempt
    for attempt in $(seq 200); do
        if DBUS_SYSTEM_BUS_ADDRESS=$(bus_address) busctl --system get-property \
            org.freedesktop.NetworkManager /org/freedesktop/NetworkManager \
            org.freedesktop.NetworkManager Startup 2>/dev/null | grep -q '^b false$'; then
            return 0
        fi
        sleep 0.05
    done
    echo "nm-private.sh: NetworkManager did not come up; see $dir/nm.log" >&2
    return 1
}

start_daemon() {
    # A restarted daemon would take back its previous connection: fresh state each time.
    rm -rf "$dir/run" "$dir/varlib"
    mkdir -p "$dir/run/NetworkManager" "$dir/varlib" "$dir/connections" "$dir/empty"
    # Read-only /sys makes the daemon go on without udev instead of waiting for it.
    DBUS_SYSTEM_BUS_ADDRESS=$(bus_address) setsid ip netns exec "$ns" sh -c "
        mount --bind '$dir/run' /run &&
        mount --bind '$dir/varlib' /var/lib/NetworkManager &&
        mount -o remount,bind,ro /sys &&
        exec NetworkManager --debug --config='$dir/nm.conf' --config-dir='$dir/empty' \
            --system-config-dir='$dir/empty' --intern-config='$dir/varlib/intern.conf' \
            --state-file='$dir/varlib/NetworkManager.state'" >>"$dir/nm.log" 2>&1 </dev/null &
    echo $! >"$dir/nm.pid"
    wait_ready
}

stop_pid() {
    local file=$1 signal=$2
    [[ -f "$file" ]] || return 0
    local pid
    pid=$(cat "$file")
    kill "-$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$file"
}

# Stops everything once the calling test process has ended, however it ended.
watch_owner() {
    local owner=$PPID
    setsid bash -c "while kill -0 $owner 2>/dev/null; do sleep 1; done; '$0' stop '$dir'" \
        >/dev/null 2>&1 </dev/null &
}

case "$cmd" in
start)
    need dbus-daemon busctl ip NetworkManager
    mkdir -p "$dir"
    write_configs
    ip netns add "$ns"
    ip -n "$ns" link add veth0 type veth peer name veth1
    ip -n "$ns" link set lo up
    ip -n "$ns" link set veth1 up
    dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid=1 >"$dir/bus.pid"
    watch_owner
    start_daemon
    bus_address
    ;;
bus)
    need dbus-daemon
    mkdir -p "$dir"
    write_configs
    dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid=1 >"$dir/bus.pid"
    watch_owner
    bus_address
    ;;
daemon)
    start_daemon
    ;;
kill)
    stop_pid "$dir/nm.pid" "${3:-KILL}"
    ;;
stop)
    [[ -d "$dir" ]] || exit 0
    stop_pid "$dir/mock.pid" TERM
    stop_pid "$dir/nm.pid" TERM
    stop_pid "$dir/bus.pid" TERM
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$dir"
    ;;
*)
    echo "nm-private.sh: unknown command $cmd" >&2
    exit 2
    ;;
esac
