#!/usr/bin/env bash
# Runs a command on a private session bus with a Secret Service of its own (gnome-keyring in
# a throw-away folder), so keyring tests never reach the user's keyring.
#   keyring-session.sh [--locked] COMMAND [ARGUMENT...]
# The login keyring is created with a password fed on standard input and left unlocked; with
# --locked the daemon is then replaced by one that was not given the password, so the keyring
# is there but locked. The command sees DV_KEYRING_SESSION (unlocked or locked) and
# DV_KEYRING_PID, the daemon's process id, so a test can make the keyring go away.
set -euo pipefail

if [[ -z "${DV_KEYRING_SESSION:-}" ]]; then
    mode=unlocked
    if [[ "${1:-}" == --locked ]]; then
        mode=locked
        shift
    fi
    for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
        if ! command -v "$tool" >/dev/null; then
            echo "keyring-session.sh: $tool is missing; scripts/deps.sh test installs it" >&2
            exit 1
        fi
    done
    home=$(mktemp -d "${TMPDIR:-/tmp}/dialvane-keyring.XXXXXX")
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$home/data" "$home/runtime"
    chmod 700 "$home/runtime"
    # No service files: a keyring that went away stays away instead of being started again.
    cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    export XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime DV_KEYRING_SESSION=$mode
    status=0
    dbus-run-session --config-file="$home/bus.conf" -- "$0" "$@" || status=$?
    exit "$status"
fi

# The process that owns the Secret Service's name, once one does.
service_owner() {
    local attempt
    for attempt in $(seq 100); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets \
            2>/dev/null | awk '/uint32/ { print $2; found = 1 } END { exit !found }'; then
            return 0
        fi
        sleep 0.1
    done
    echo "keyring-session.sh: the keyring daemon did not come up" >&2
    return 1
}

printf '%s' "dialvane-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
pid=$(service_owner)
if [[ "$DV_KEYRING_SESSION" == locked ]]; then
    gnome-keyring-daemon --replace --components=secrets >/dev/null 2>&1
    replaced=$pid
    for attempt in $(seq 100); do
        pid=$(service_owner)
        [[ "$pid" != "$replaced" ]] && break
        sleep 0.1
    done
    kill "$replaced" 2>/dev/null || true
fi
export DV_KEYRING_PID=$pid
exec "$@"
