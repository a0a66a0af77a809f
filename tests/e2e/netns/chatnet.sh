#!/usr/bin/env bash
# Two network namespaces NAME-a (10.77.0.1/24) and NAME-b (10.77.0.2/24) joined by one veth
# pair, so two stations on one machine reach each other over a real link.
# Usage: chatnet.sh up NAME | down NAME
# NAME must be short: the veth ends are NAME-a and NAME-b inside their namespaces, and
# interface names hold at most 15 characters.
set -euo pipefail

usage() {
    echo "usage: $0 up|down NAME" >&2
    exit 2
}

[[ $# -eq 2 ]] || usage
action=$1
name=$2
[[ ${#name} -le 12 && $name =~ ^[a-z0-9]+$ ]] || {
    echo "$0: NAME must be 1 to 12 lower-case letters or digits" >&2
    exit 2
}

down() {
    # Deleting a namespace deletes the veth end inside it, and with it the other end.
    ip netns del "$name-a" 2>/dev/null || true
    ip netns del "$name-b" 2>/dev/null || true
    ip link del "$name-a" 2>/dev/null || true
}

up() {
    ip netns add "$name-a"
    ip netns add "$name-b"
    ip link add "$name-a" type veth peer name "$name-b"
    ip link set "$name-a" netns "$name-a"
    ip link set "$name-b" netns "$name-b"
    local side address
    for side in a b; do
        [[ $side == a ]] && address=10.77.0.1/24 || address=10.77.0.2/24
        ip -n "$name-$side" link set lo up
        ip -n "$name-$side" addr add "$address" dev "$name-$side"
        ip -n "$name-$side" link set "$name-$side" up
    done
}

case $action in
up)
    if ! up; then
        down
        echo "$0: could not set up the namespaces $name-a and $name-b" >&2
        exit 1
    fi
    ;;
down) down ;;
*) usage ;;
esac
