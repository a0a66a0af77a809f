#!/usr/bin/env bash
# Builds the Debian package in build/pkg, or in the build folder given (the test command's
# release build, whose tests have run), and checks it as a Debian maintainer would: the same
# sources give the same bytes twice, its file list, lintian with every tag shown, hardening on
# every ELF file, the menu entry, the AppStream metainfo and the manual pages; then (as root)
# an install with apt-get, a run of both programs, and the removal. Any finding fails it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/pkg}
jobs=${DIALVANE_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# File dates in the package come from the change log, as dpkg-buildpackage would set them.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/resources/debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH

options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DDIALVANE_WERROR=ON)
[[ $# -gt 0 ]] || options+=(-DDIALVANE_TESTS=OFF -DDIALVANE_BENCHMARKS=OFF)
cmake -S "$root" -B "$build" -G Ninja "${options[@]}" > /dev/null
cmake --build "$build" -j "$jobs"

# make_package NAME: links the programs afresh, packs them and keeps the package as NAME.
make_package() {
    rm -f "$build"/dialvane95_*.deb "$build/src/app/dialvane" "$build/tools/dialvane-sim/dialvane-sim"
    find "$build" \( -name 'libdialvane-sound.so' -o -name 'libdialvane-keyring.so' \) -delete
    cmake --build "$build" -j "$jobs" > /dev/null
    (cd "$build" && cpack -G DEB > /dev/null)
    cp "$(ls "$build"/dialvane95_*.deb)" "$work/$1.deb"
}
make_package first
make_package second
package=$(ls "$build"/dialvane95_*.deb)
echo "-- $(basename "$package")"
if ! cmp -s "$work/first.deb" "$work/second.deb"; then
    echo "FAIL: two builds of the same sources differ"
    sha256sum "$work/first.deb" "$work/second.deb"
    exit 1
fi
echo "PASS: reproducible: two builds give $(sha256sum "$package" | cut -c1-16)..."

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
    ./usr/bin/dialvane
    ./usr/bin/dialvane-sim
    ./usr/libexec/dialvane95/dialvane-start
    ./usr/share/applications/com.fernhillsoftware.dialvane95.desktop
    ./usr/share/metainfo/com.fernhillsoftware.dialvane95.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/com.fernhillsoftware.dialvane95.svg
    ./usr/share/dialvane95/sounds/connect.wav
    ./usr/share/dialvane95/sounds/hail.wav
    ./usr/share/dialvane95/sounds/newuser.wav
    ./usr/share/dialvane95/chatlist.default
    ./usr/share/dialvane95/screenshots/connected.png
    ./usr/share/man/man1/dialvane.1.gz
    ./usr/share/man/man1/dialvane-sim.1.gz
    ./usr/share/man/man5/dialvane.provider.5.gz
    ./usr/share/man/man5/CHATLIST.TXT.5.gz
    ./usr/share/doc/dialvane95/copyright
    ./usr/share/doc/dialvane95/changelog.gz
    ./usr/share/doc/dialvane95/NEWS
    ./usr/share/doc/dialvane95/README.md.gz
    ./usr/share/lintian/overrides/dialvane95
    "./usr/lib/$multiarch/dialvane95/libdialvane-sound.so"
    "./usr/lib/$multiarch/dialvane95/libdialvane-keyring.so"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/com.fernhillsoftware.dialvane95.png")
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

status=0
# check NAME COMMAND...: passes when the command succeeds and says nothing.
check() {
    local name=$1 output
    shift
    if output=$("$@" 2>&1) && [[ -z "$output" ]]; then
        echo "PASS: $name"
    else
        echo "FAIL: $name"
        echo "$output"
        status=1
    fi
}

# Every tag counts, informational, experimental and pedantic ones included; the one
# override is shipped in the package with the reason.
check "lintian -I -E --pedantic" lintian --allow-root -I -E --pedantic "$package"

tree=$work/tree
dpkg-deb -x "$package" "$tree"
elf_files=()
while IFS= read -r -d '' file; do
    [[ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" == 7f454c46 ]] && elf_files+=("$file")
done < <(find "$tree" -type f -print0)
[[ ${#elf_files[@]} -eq 4 ]] || { echo "FAIL: ${#elf_files[@]} ELF files, not 4"; exit 1; }
# Control-flow protection cannot show: Debian 12's own C start-up files are built without
# it, so the linker drops it from every program (lintian does not ask for it either).
for file in "${elf_files[@]}"; do
    check "hardening-check ${file#"$tree"}" sh -c 'hardening-check --quiet --nocfprotection "$1"' _ "$file"
done
check "desktop-file-validate" \
    desktop-file-validate "$tree/usr/share/applications/com.fernhillsoftware.dialvane95.desktop"
# The screenshot is a file of the package, so the validation stays off the network.
check "appstreamcli validate --pedantic" sh -c \
    'appstreamcli validate --pedantic --no-net --no-color "$1" > "$2" || { cat "$2"; exit 1; }
     grep -vE "^(✔ )?Validation was successful" "$2" || true' \
    _ "$tree/usr/share/metainfo/com.fernhillsoftware.dialvane95.metainfo.xml" "$work/appstream.log"
while IFS= read -r -d '' page; do
    name=$(basename "$page" .gz)
    zcat "$page" > "$work/$name"
    check "mandoc -T lint $name" mandoc -T lint -W all "$work/$name"
done < <(find "$tree/usr/share/man" -name '*.gz' -print0)
[[ $status -eq 0 ]] || exit 1

# Another package manager at work (an unattended upgrade) is waited for, and another check
# of this package on the machine as well: its install, run and purge go one at a time.
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)
if [[ $(id -u) -eq 0 ]]; then
    exec {install_lock}> /run/lock/dialvane95-package-check.lock
    flock "$install_lock"
fi
if [[ $(id -u) -eq 0 ]] && ! dpkg-query -W dialvane95 > /dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install --no-install-recommends "$package" \
        > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
    /usr/bin/dialvane --help > /dev/null
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= /usr/bin/dialvane --version)
    /usr/bin/dialvane-sim --help > /dev/null
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge dialvane95 > /dev/null
    [[ "$version" == "Dialvane 95 $(dpkg-deb -f "$package" Version)" ]] ||
        { echo "FAIL: dialvane --version said '$version'"; exit 1; }
    echo "PASS: installed with apt-get, both programs ran ($version without a display), purged"
fi
