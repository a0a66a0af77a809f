#!/usr/bin/env bash
# Runs one command on an X display of its own, as a user's desktop has it: a fresh Xvfb
# server and, unless told otherwise, openbox managing its windows.
# Usage: xsession.sh [--no-wm] command [arguments...]
set -uo pipefail

window_manager=openbox
if [[ "${1:-}" == --no-wm ]]; then
    window_manager=
    shift
fi
# Bounds for a sanitizer build on a busy machine; both waits end as soon as the thing is there.
ready_seconds=${DIALVANE_XSESSION_READY_SECONDS:-60}

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The server picks a free display itself and names it once it accepts clients.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t "$ready_seconds" display <"$work/displayfd" || [[ -z "$display" ]]; then
    echo "xsession: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"
unset XAUTHORITY

# A window manager has taken the screen once the root window names its check window and
# that window names the manager back.
wm_ready() {
    local check
    check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
    [[ "$check" =~ (0x[0-9a-fA-F]+) ]] || return 1
    xprop -id "${BASH_REMATCH[1]}" -notype _NET_WM_NAME 2>/dev/null | grep -q '='
}

if [[ -n "$window_manager" ]]; then
    # Its own settings folder, so no user's configuration and no session changes it.
    XDG_CONFIG_HOME="$work/wm-config" XDG_CACHE_HOME="$work/wm-cache" \
        "$window_manager" >"$work/wm.log" 2>&1 &
    wm_pid=$!
    deadline=$((SECONDS + ready_seconds))
    until wm_ready; do
        if ! kill -0 "$wm_pid" 2>/dev/null || ((SECONDS >= deadline)); then
            echo "xsession: $window_manager did not take the screen" >&2
            cat "$work/wm.log" >&2
            exit 1
        fi
        sleep 0.05
    done
fi

"$@"
status=$?
exit "$status"
