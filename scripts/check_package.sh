#!/usr/bin/env bash
# Builds the Debian package in build/pkg and checks it: its file list, lintian, and (as
# root) an install with apt-get, a run of both programs' --help, and the removal.
#   check_package.sh [BUILD]
# With BUILD, the package comes from that release build, configured for /usr, instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/pkg}

if [[ $# -eq 0 ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DDIALVANE_TESTS=OFF -DDIALVANE_BENCHMARKS=OFF -DDIALVANE_WERROR=ON > /dev/null
else
    # Another build type or prefix would package something other than what users get.
    for setting in CMAKE_BUILD_TYPE:STRING=Release CMAKE_INSTALL_PREFIX:PATH=/usr; do
        if ! grep -qxF "$setting" "$build/CMakeCache.txt"; then
            echo "FAIL: $build is not built with $setting"
            exit 1
        fi
    done
fi
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/dialvane95_*.deb
(cd "$build" && cpack -G DEB > /dev/null)
package=$(ls "$build"/dialvane95_*.deb)
echo "-- $(basename "$package")"

expected=(
    ./usr/bin/dialvane
    ./usr/bin/dialvane-sim
    ./usr/libexec/dialvane95/dialvane-start
    ./usr/share/applications/com.fernhillsoftware.Dialvane95.desktop
    ./usr/share/metainfo/com.fernhillsoftware.Dialvane95.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/com.fernhillsoftware.Dialvane95.svg
    ./usr/share/dialvane95/sounds/connect.wav
    ./usr/share/dialvane95/sounds/hail.wav
    ./usr/share/dialvane95/sounds/newuser.wav
    ./usr/share/man/man1/dialvane.1.gz
    ./usr/share/man/man1/dialvane-sim.1.gz
    ./usr/share/doc/dialvane95/copyright
    ./usr/share/doc/dialvane95/changelog.gz
    "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/dialvane95/libdialvane-sound.so"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/com.fernhillsoftware.Dialvane95.png")
done
contents=$(dpkg-deb -c "$package" | awk '{print $6}')
missing=0
for file in "${expected[@]}"; do
    if ! grep -qxF "$file" <<<"$contents"; then
        echo "FAIL: the package lacks $file"
        missing=1
    fi
done
[[ $missing -eq 0 ]] || exit 1
echo "PASS: the package holds all ${#expected[@]} files"

# Errors fail the check; warnings are shown.
lintian_output=$(lintian --allow-root "$package" 2>&1 || true)
[[ -n "$lintian_output" ]] && echo "$lintian_output"
if grep -q '^E:' <<<"$lintian_output"; then
    echo "FAIL: lintian found errors"
    exit 1
fi
echo "PASS: lintian found no error"

if [[ $(id -u) -eq 0 ]] && ! dpkg-query -W dialvane95 > /dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" > /dev/null
    /usr/bin/dialvane --help > /dev/null
    /usr/bin/dialvane-sim --help > /dev/null
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq dialvane95 > /dev/null
    echo "PASS: installed with apt-get, both programs ran, removed"
fi
