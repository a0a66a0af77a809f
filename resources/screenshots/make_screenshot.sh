#!/usr/bin/env bash
# Takes the software-centre screenshot from the program itself: the main window during a
# call, on a private Xvfb display with openbox. Needs a build folder holding dialvane and
# dialvane-sim, xdotool, xwd (x11-apps) and netpbm. The PNG is committed, so a build never
# needs these.
# Usage: make_screenshot.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "$1")
if [[ -z "${DISPLAY_FOR_SCREENSHOT:-}" ]]; then
    DISPLAY_FOR_SCREENSHOT=1 exec "$here/../../tests/support/xsession.sh" "$0" "$build"
fi

work=$(mktemp -d)
program=
trap '[[ -n "$program" ]] && kill "$program" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data LANG=C.UTF-8
mkdir -p "$work/start"
cp "$here/../demo/CHATLIST.TXT" "$work/start/"
"$build/tools/dialvane-sim/dialvane-sim" phonebook add "Fernhill Online" Phone=555-0142 \
    Speed=28800 Ip=127.0.0.42 ServerIp=127.0.0.1 StepMs=200 > /dev/null
cat > "$work/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Fernhill Software\Dialvane 95\Providers\Primary provider]

[HKEY_CURRENT_USER\Software\Fernhill Software\Dialvane 95\General]
"Startup Dial"=dword:00000001
"Active provider"="Primary provider"
REG
"$build/tools/dialvane-sim/dialvane-sim" reg import "$work/settings.reg" > /dev/null

(cd "$work/start" && exec "$build/src/app/dialvane") > "$work/program.log" 2>&1 &
program=$!
# Connected once the title gives the call's time and cost instead of the product name.
window=
for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | head -n 1 || true)
    if [[ -n "$window" ]] && [[ "$(xdotool getwindowname "$window")" != "Dialvane 95"* ]]; then
        break
    fi
    window=
    sleep 0.1
done
[[ -n "$window" ]] || { echo "make_screenshot: the program never connected" >&2; cat "$work/program.log" >&2; xdotool search --name . getwindowname %@ >&2; exit 1; }
# Let the first supervision pass draw the lines and the chat greet its own station.
sleep 3
xwd -silent -frame -id "$window" | xwdtopnm 2>/dev/null | pnmtopng -compression 9 \
    > "$here/connected.png"
echo "make_screenshot: $here/connected.png"
