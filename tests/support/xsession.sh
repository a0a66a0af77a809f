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

# A few tries: with many servers starting side by side on a busy machine, now and then the
# display a server names is not yet, or no longer, its own to clients.
attempts=${DIALVANE_XSESSION_ATTEMPTS:-3}

work=$(mktemp -d)
xvfb_pid=
wm_pid=
stop_session() {
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    wm_pid=
    xvfb_pid=
}
cleanup() {
    stop_session
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# A window manager has taken the screen once the root window names its check window and
# that window names the manager back.
wm_ready() {
    local check
    check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
    [[ "$check" =~ (0x[0-9a-fA-F]+) ]] || return 1
    xprop -id "${BASH_REMATCH[1]}" -notype _NET_WM_NAME 2>/dev/null | grep -q '='
}

# Starts a server, and the window manager unless there is none; false, having said why, when
# either did not come up.
start_session() {
    local display deadline
    rm -f "$work/displayfd"
    # The server picks a free display itself and names it once it accepts clients. Without
    # -noreset it starts over each time its last client leaves, the readiness check below
    # among them, and drops a client that connects meanwhile.
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/displayfd" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    display=
    if ! read -r -t "$ready_seconds" display <"$work/displayfd" || [[ -z "$display" ]]; then
        echo "xsession: Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$display"
    unset XAUTHORITY
    if ! xprop -root -notype _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; then
        echo "xsession: display $DISPLAY takes no client" >&2
        return 1
    fi
    [[ -n "$window_manager" ]] || return 0
    # Its own settings folder, so no user's configuration and no session changes it.
    XDG_CONFIG_HOME="$work/wm-config" XDG_CACHE_HOME="$work/wm-cache" \
        "$window_manager" >"$work/wm.log" 2>&1 &
    wm_pid=$!
    deadline=$((SECONDS + ready_seconds))
    until wm_ready; do
        if ! kill -0 "$wm_pid" 2>/dev/null || ((SECONDS >= deadline)); then
            echo "xsession: $window_manager did not take the screen" >&2
            cat "$work/wm.log" >&2
            return 1
        fi
        sleep 0.05
    done
}

attempt=1
until start_session; do
    stop_session
    if ((attempt >= attempts)); then
        exit 1
    fi
    attempt=$((attempt + 1))
    echo "xsession: starting again (attempt $attempt of $attempts)" >&2
done

"$@"
status=$?
exit "$status"
