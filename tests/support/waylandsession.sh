#!/usr/bin/env bash
# Runs one command on a Wayland desktop of its own: a headless weston compositor with its
# own runtime folder and socket, and XWayland on the display weston names. WAYLAND_DISPLAY
# and DISPLAY are set for the command; nothing reaches the user's session.
# Usage: waylandsession.sh command [arguments...]
set -uo pipefail

ready_seconds=${DIALVANE_WAYLAND_READY_SECONDS:-60}
# A tool call on a compositor has been seen to hang: every one is bounded.
tool_seconds=${DIALVANE_WAYLAND_TOOL_SECONDS:-30}

work=$(mktemp -d)
weston_pid=
cleanup() {
    if [[ -n "$weston_pid" ]]; then
        kill "$weston_pid" 2>/dev/null
        timeout "$tool_seconds" tail --pid="$weston_pid" -f /dev/null 2>/dev/null ||
            kill -KILL "$weston_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="dialvane-$$"
log="$work/weston.log"
XDG_CONFIG_HOME="$work/config" weston --backend=headless-backend.so --use-pixman \
    --socket="$socket" --xwayland --idle-time=0 --log="$log" >"$work/weston.out" 2>&1 &
weston_pid=$!

display=
deadline=$((SECONDS + ready_seconds))
until [[ -S "$XDG_RUNTIME_DIR/$socket" && -n "$display" ]]; do
    if ! kill -0 "$weston_pid" 2>/dev/null || ((SECONDS >= deadline)); then
        echo "waylandsession: weston did not start" >&2
        cat "$log" "$work/weston.out" >&2 2>/dev/null
        exit 1
    fi
    if [[ -z "$display" ]]; then
        display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" 2>/dev/null |
                  tail -n 1)
    fi
    sleep 0.05
done

export WAYLAND_DISPLAY="$socket"
export DISPLAY="$display"
unset XAUTHORITY
# XWayland starts at its first client; a bounded call brings it up before the command.
if ! timeout "$tool_seconds" xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; then
    echo "waylandsession: XWayland did not answer on $DISPLAY" >&2
    cat "$log" >&2
    exit 1
fi

"$@"
