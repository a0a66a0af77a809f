#!/usr/bin/env bash
# Installs the Debian package into clean Debian 12 roots, as a new user would, and reports
# what the installation costs: one root without the package's Recommends, one with them.
# In the second one the program is started from its menu entry's Exec line on an Xvfb
# display with openbox, dials, and must show its window and play its connect signal.
# Needs root and mmdebstrap; the roots come from this machine's own apt sources.
# Usage: check_clean_root.sh [--sizes-only] [package.deb]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sizes_only=0
if [[ "${1:-}" == --sizes-only ]]; then
    sizes_only=1
    shift
fi
package=$(realpath "${1:-$(ls "$root"/build/pkg/dialvane95_*.deb)}")
[[ $(id -u) -eq 0 ]] || { echo "check_clean_root: needs root" >&2; exit 1; }

sources=(/etc/apt/sources.list.d/*.sources /etc/apt/sources.list)
mirrors=()
for file in "${sources[@]}"; do
    [[ -s "$file" ]] && mirrors+=("$file")
done

work=$(mktemp -d)
mounts=()
session_pid=
cleanup() {
    [[ -n "$session_pid" ]] && kill "$session_pid" 2>/dev/null && wait "$session_pid" 2>/dev/null
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -R -l "${mounts[i]}" 2>/dev/null || true; done
    # Never delete through a mount that is still there: it leads to this machine's /dev.
    if grep -qF " $work/" /proc/self/mounts; then
        echo "check_clean_root: $work still has mounts; left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT

echo "-- a clean bookworm root from ${mirrors[*]}"
mmdebstrap --quiet --variant=apt bookworm "$work/base.tar" "${mirrors[@]}"

packages_in() { chroot "$1" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed'; }
kib_in() { du -sxk --exclude="$1/var/cache/apt" --exclude="$1/var/lib/apt/lists" --exclude="$1/tmp" "$1" | cut -f1; }

# install_into ROOT [apt options...]: installs the package and prints what it cost.
install_into() {
    local dir=$1
    shift
    mkdir -p "$dir"
    tar -C "$dir" -xf "$work/base.tar"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    chroot "$dir" apt-get update -qq
    cp "$package" "$dir/tmp/"
    local before_count before_kib
    before_count=$(packages_in "$dir")
    before_kib=$(kib_in "$dir")
    chroot "$dir" env DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" \
        "/tmp/$(basename "$package")" > "$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
    chroot "$dir" apt-get clean
    local after_count after_kib
    after_count=$(packages_in "$dir")
    after_kib=$(kib_in "$dir")
    echo "   $(grep -E '^Need to get' "$dir.log" | head -n 1)"
    echo "   $(grep -E '^After this operation' "$dir.log" | head -n 1)"
    echo "   packages: $before_count before, $after_count after ($((after_count - before_count)) new)"
    echo "   on disk: $((before_kib / 1024)) MiB before, $((after_kib / 1024)) MiB after" \
        "(+$(((after_kib - before_kib) / 1024)) MiB)"
}

echo "-- without Recommends"
install_into "$work/plain" --no-install-recommends
echo "-- with Recommends"
install_into "$work/full"
[[ $sizes_only -eq 1 ]] && exit 0

full=$work/full
for dir in proc dev tmp/.X11-unix; do
    mkdir -p "$full/$dir"
done
mount -t proc proc "$full/proc" && mounts+=("$full/proc")
mount --rbind /dev "$full/dev" && mounts+=("$full/dev")
mount --bind /tmp/.X11-unix "$full/tmp/.X11-unix" && mounts+=("$full/tmp/.X11-unix")

desktop=$full/usr/share/applications/com.fernhillsoftware.dialvane95.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
echo "-- starting '$exec_line' under openbox"
cat > "$full/tmp/provider.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Fernhill Software\Dialvane 95\Providers\Primary provider]

[HKEY_CURRENT_USER\Software\Fernhill Software\Dialvane 95\General]
"Startup Dial"=dword:00000001
"Active provider"="Primary provider"
REG
in_root() { chroot "$full" env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
in_root dialvane-sim phonebook add "Home Line" StepMs=50 > /dev/null
in_root dialvane-sim reg import /tmp/provider.reg > /dev/null

# The session runs until the program's window and its signal have been seen.
cat > "$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -uo pipefail
chroot "$full" env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="\$DISPLAY" \
    XDG_RUNTIME_DIR=/tmp DIALVANE_SOUND_LOG=/tmp/sounds.log $exec_line \
    > "$work/program.log" 2>&1 &
program=\$!
for _ in \$(seq 600); do
    if [[ -z "\$(cat "$work/window" 2>/dev/null)" ]]; then
        xdotool search --onlyvisible --name 'Dialvane 95' > "$work/window" 2>/dev/null
    fi
    if [[ -s "$work/window" ]] && grep -q '^play ' "$full/tmp/sounds.log" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
xprop -id "\$(head -n 1 "$work/window")" WM_CLASS _KDE_NET_WM_DESKTOP_FILE > "$work/props" 2>&1
kill \$program 2>/dev/null
wait \$program
SESSION
chmod +x "$work/session.sh"
"$root/tests/support/xsession.sh" "$work/session.sh"

failed=0
if [[ -s "$work/window" ]]; then
    echo "PASS: the window showed"
    sed 's/^/   /' "$work/props"
else
    echo "FAIL: no window"; failed=1
fi
if grep -q '^play /usr/share/dialvane95/sounds/connect.wav' "$full/tmp/sounds.log" 2>/dev/null; then
    echo "PASS: the connect signal played through the sound module:"
    sed 's/^/   /' "$full/tmp/sounds.log"
else
    echo "FAIL: no connect signal"; failed=1
    cat "$full/tmp/sounds.log" 2>/dev/null || true
fi
if [[ -s "$full/root/.local/share/dialvane95/CHATLIST.TXT" ]]; then
    echo "PASS: the chat peer list was seeded"
else
    echo "FAIL: no chat peer list"; failed=1
fi
[[ $failed -eq 0 ]] || { cat "$work/program.log"; exit 1; }

chroot "$full" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq dialvane95 > /dev/null
left=$(chroot "$full" sh -c 'ls -d /usr/share/dialvane95 /usr/libexec/dialvane95 /usr/lib/*/dialvane95 /usr/share/doc/dialvane95 2>/dev/null' || true)
if [[ -n "$left" ]]; then
    echo "FAIL: purge left $left"; exit 1
fi
echo "PASS: purged, nothing left"
