#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: deps.sh run|test
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-base-dev-tools qtkeychain-qt6-dev
          libqt6opengl6-dev libgl-dev libsqlite3-dev libx11-dev libxcb-ewmh-dev libxcb-icccm4-dev
          libxcb-res0-dev
          libfontconfig-dev libsecret-1-0
          libcanberra-dev xdg-utils
          fonts-dejavu-core fonts-liberation fonts-comic-neue)
if [[ "${1:-run}" == test ]]; then
    packages+=(xvfb xauth openbox xdotool x11-utils libbenchmark-dev clang libclang-rt-14-dev
               iproute2 tcpdump xclip desktop-file-utils appstream lintian dpkg-dev file
               gnome-keyring libsecret-tools dbus-daemon dbus-bin network-manager python3-dbusmock
               devscripts mandoc mmdebstrap
               weston qt6-wayland xwayland)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# The tests start a NetworkManager of their own; installing it must not start the
# machine's. Without a policy of the machine's own, one refuses every start while installing.
guard=/usr/sbin/policy-rc.d
if [[ " ${missing[*]} " == *" network-manager "* && ! -e $guard ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$guard" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$guard"
    trap '"${sudo_cmd[@]}" rm -f "$guard"' EXIT
fi
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
