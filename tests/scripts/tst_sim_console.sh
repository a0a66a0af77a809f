#!/usr/bin/env bash
# dialvane-sim is a console tool: it needs Qt Core and none of the GUI libraries.
set -euo pipefail
needed=$(readelf -d "$1" | grep NEEDED)
grep -q 'libQt6Core' <<<"$needed" || { echo "no Qt6Core among:" >&2; echo "$needed" >&2; exit 1; }
if grep -E 'libQt6(Widgets|Gui)' <<<"$needed"; then
    echo "dialvane-sim links a GUI library" >&2
    exit 1
fi
