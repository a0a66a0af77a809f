#!/usr/bin/env bash
# Builds Dialvane 95 and starts it on the simulated remote access service. The program runs
# in $XDG_DATA_HOME/dialvane95 with its sounds beside it; an empty phonebook gets a demo one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDIALVANE_BENCHMARKS=OFF > /dev/null
cmake --build "$root/build/release"
cmake --install "$root/build/release" --prefix "$root/build/install" > /dev/null
bin="$root/build/install/bin"

start_dir="${XDG_DATA_HOME:-$HOME/.local/share}/dialvane95"
mkdir -p "$start_dir"
for wav in "$root"/resources/sounds/*.wav; do
    [[ -e "$start_dir/$(basename "$wav")" ]] || cp "$wav" "$start_dir/"
done

if [[ -z "$("$bin/dialvane-sim" phonebook list)" ]]; then
    echo "Seeding a demo phonebook (see: dialvane-sim phonebook list)"
    "$bin/dialvane-sim" phonebook add "Busy Town" "Phone=555-0101" "Outcomes=busy busy connect"
    "$bin/dialvane-sim" phonebook add "Clear Line" "Phone=555-0102"
    "$bin/dialvane-sim" phonebook add "Locked Out" "Phone=555-0103" "Outcomes=auth"
    "$bin/dialvane-sim" phonebook add "Shaky Link" "Phone=555-0104" "DropAfter=60"
fi

cd "$start_dir"
exec "$bin/dialvane" "$@"
