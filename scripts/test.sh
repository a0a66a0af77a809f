#!/usr/bin/env bash
# Checks that the folders of src/ include only the folders below them, then builds and runs
# every test: the normal build (warnings are errors), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Xvfb end-to-end tests, the Debian
# package and its checks, and the fuzz targets for a while.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${DIALVANE_FUZZ_SECONDS:-60}

bash "$root/scripts/deps.sh" test

export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

build_and_test() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DDIALVANE_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== Layers"
/usr/bin/python3 "$root/scripts/check_layers.py"

echo "== Build and tests"
build_and_test "$root/build/ci" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== Debian package"
bash "$root/scripts/check_package.sh"

echo "== Fuzz targets (${fuzz_seconds}s each)"
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DDIALVANE_FUZZ=ON -DDIALVANE_BENCHMARKS=OFF
cmake --build "$root/build/fuzz" -j "$jobs" --target fuzz_all
for fuzzer in "$root"/build/fuzz/fuzz/fuzz_*; do
    [[ -x "$fuzzer" && -f "$fuzzer" ]] || continue
    corpus="$root/build/fuzz/fuzz/corpus/$(basename "$fuzzer")"
    mkdir -p "$corpus"
    echo "-- $(basename "$fuzzer")"
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 30
done

echo "== Sanitizer build and tests"
build_and_test "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DDIALVANE_SANITIZE=ON \
    -DDIALVANE_BENCHMARKS=OFF
