#!/usr/bin/env bash
# Checks that the folders of src/ include only the folders below them, then builds and runs
# every test: the normal build (warnings are errors) and its tests, the Debian package and
# its checks, the fuzz targets for a while, and the same tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
# The X tests spend most of their time waiting on a program, a server or a timer, so a
# small machine still runs a few side by side.
test_jobs=${DIALVANE_TEST_JOBS:-$((jobs < 4 ? 4 : jobs))}
fuzz_seconds=${DIALVANE_FUZZ_SECONDS:-60}

bash "$root/scripts/deps.sh" test

export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DDIALVANE_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
}

run_tests() {
    ctest --test-dir "$1" --output-on-failure -j "$test_jobs"
}

fuzzers=(fuzz_provider_reader fuzz_chat_decoder)
fuzz_pids=()
# Each fuzzer starts from the seeds kept in fuzz/corpus and writes what it finds into the
# build folder, so the repository's corpus stays as it is.
start_fuzzers() {
    local fuzzer corpus
    for fuzzer in "${fuzzers[@]}"; do
        corpus="$root/build/fuzz/corpus/$fuzzer"
        mkdir -p "$corpus"
        "$root/build/fuzz/fuzz/$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            "$corpus" "$root/fuzz/corpus/$fuzzer" > "$root/build/fuzz/$fuzzer.log" 2>&1 &
        fuzz_pids+=($!)
    done
}

finish_fuzzers() {
    local index status=0
    for index in "${!fuzzers[@]}"; do
        echo "-- ${fuzzers[$index]}"
        if ! wait "${fuzz_pids[$index]}"; then
            status=1
        fi
        tail -n 30 "$root/build/fuzz/${fuzzers[$index]}.log"
    done
    return "$status"
}

echo "== Layers"
/usr/bin/python3 "$root/scripts/check_layers.py"

echo "== Build and tests"
configure_and_build "$root/build/ci" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests "$root/build/ci"

echo "== Debian package"
bash "$root/scripts/check_package.sh"

echo "== Fuzz targets (${fuzz_seconds}s each, side by side)"
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DDIALVANE_FUZZ=ON -DDIALVANE_BENCHMARKS=OFF \
    -DDIALVANE_TESTS=OFF
cmake --build "$root/build/fuzz" -j "$jobs" --target "${fuzzers[@]}"
start_fuzzers

echo "== Sanitizer build and tests"
# -O1 keeps the sanitizers' findings and runs the tests several times faster than -O0; the
# frame pointers keep the reports' stacks whole.
configure_and_build "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DDIALVANE_SANITIZE=ON \
    -DDIALVANE_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1 -fno-omit-frame-pointer"
finish_fuzzers
run_tests "$root/build/asan"
