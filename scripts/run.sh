#!/usr/bin/env bash
# Builds Dialvane 95 and starts it on the simulated remote access service. The program runs
# in $XDG_DATA_HOME/dialvane95 with its sounds and a chat peer list beside it; an empty
# phonebook gets a demo one. DIALVANE_BUILD_DIR names another build folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/deps.sh" run
# Only the two programs it runs: the tests and benchmarks are hundreds of targets more.
build="${DIALVANE_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIALVANE_BENCHMARKS=OFF \
    > /dev/null
cmake --build "$build" --target dialvane dialvane-sim
program="$build/src/app/dialvane"
sim="$build/tools/dialvane-sim/dialvane-sim"

start_dir="${XDG_DATA_HOME:-$HOME/.local/share}/dialvane95"
mkdir -p "$start_dir"
for wav in "$root"/resources/sounds/*.wav; do
    [[ -e "$start_dir/$(basename "$wav")" ]] || cp "$wav" "$start_dir/"
done

if [[ -z "$("$sim" phonebook list)" ]]; then
    echo "Seeding a demo phonebook (see: dialvane-sim phonebook list)"
    "$sim" phonebook add "Busy Town" "Phone=555-0101" "Outcomes=busy busy connect"
    "$sim" phonebook add "Clear Line" "Phone=555-0102"
    "$sim" phonebook add "Locked Out" "Phone=555-0103" "Outcomes=auth"
    "$sim" phonebook add "Shaky Link" "Phone=555-0104" "DropAfter=60"
fi

# The chat engine reads its peers from here; without the file every connect says so.
[[ -e "$start_dir/CHATLIST.TXT" ]] || cp "$root/resources/demo/CHATLIST.TXT" "$start_dir/"

cd "$start_dir"
exec "$program" --service=simulated "$@"
