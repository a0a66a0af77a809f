#!/usr/bin/env bash
# The layer check passes on the tree as it stands and fails, naming the line, on a copy with
# one include from a lower folder to a higher one and on one with a folder it does not know.
set -euo pipefail
root=$1
check="/usr/bin/python3 $root/scripts/check_layers.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

$check "$root/src"

expect_fault() {
    local tree=$1 line=$2
    if output=$($check "$tree" 2>&1); then
        echo "check passed a tree with: $line" >&2
        exit 1
    fi
    grep -F -- "$line" <<<"$output" >/dev/null || {
        echo "check did not print the offending line: $line" >&2
        echo "$output" >&2
        exit 1
    }
}

cp -r "$root/src" "$work/up"
echo '#include "frame/CMainFrame.h"' >>"$work/up/common/Format.cpp"
expect_fault "$work/up" 'up/common/Format.cpp'

cp -r "$root/src" "$work/side"
echo '#include "chat/CChatEdit.h"' >>"$work/side/dial/DialEngine.cpp"
expect_fault "$work/side" '#include "chat/CChatEdit.h"'

cp -r "$root/src" "$work/unknown"
mkdir -p "$work/unknown/extra"
echo '#include "common/Format.h"' >"$work/unknown/extra/Extra.cpp"
expect_fault "$work/unknown" 'extra/ has no layer'
echo "layer check: passes on the tree, fails on upward, sideways and unknown includes"
