#!/usr/bin/env bash
# Checks that the folders of src/ include only the folders below them, then builds and runs
# every test: the release build (warnings are errors) and its tests, the Debian package made
# from that same build and its checks, the fuzz targets for a while, and the same tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer. The fuzzers and the sanitizer build
# go on in the background, at a lower priority, while the release build is tested.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
# The X tests spend most of their time waiting on a program, a server or a timer, so a
# small machine still runs a few side by side.
test_jobs=${DIALVANE_TEST_JOBS:-$((jobs < 4 ? 4 : jobs))}
fuzz_seconds=${DIALVANE_FUZZ_SECONDS:-60}

bash "$root/scripts/deps.sh" test

export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
# The leak check at exit stops every thread and reads its dynamically loaded libraries'
# thread-local blocks; with this C library, the toolchain's tracer crashed on them now and
# then ("Tracer caught signal 11", 3 of 12 runs of the keyring test on two busy cores, 0 of 24
# without the interception), failing a test that had passed.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# stage NAME: a heading with the time since the start.
stage() {
    printf '== %s (at %dm%02ds)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60))
}

# A developer's repeated runs compile only what changed when ccache is there.
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DDIALVANE_WERROR=ON "${launcher[@]}" "$@"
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

stage "Layers"
/usr/bin/python3 "$root/scripts/check_layers.py"

stage "Release build"
# Built as the package is, so the package check reuses it.
configure_and_build "$root/build/ci" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr

# The fuzz targets, the fuzzers' runs and the sanitizer build, meanwhile.
background_build() {
    # Line tables are all a finding's stack needs, and they build faster than full debug
    # information.
    cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_COMPILER=clang++ -DDIALVANE_FUZZ=ON -DDIALVANE_BENCHMARKS=OFF \
        -DDIALVANE_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1
    cmake --build "$root/build/fuzz" -j "$jobs" --target "${fuzzers[@]}"
    start_fuzzers
    # -O1 keeps the sanitizers' findings and runs the tests several times faster than -O0;
    # the frame pointers and line tables keep the reports' stacks whole.
    configure_and_build "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DDIALVANE_SANITIZE=ON \
        -DDIALVANE_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1 -fno-omit-frame-pointer"
    finish_fuzzers
}
mkdir -p "$root/build"
background_log="$root/build/background.log"
# start_background [NICENESS]: in a process group of its own, so that a failure in front ends
# it with everything it started.
start_background() {
    set -m
    (
        [[ -z ${1:-} ]] || renice -n "$1" "$BASHPID" > /dev/null
        background_build
    ) >> "$background_log" 2>&1 &
    background_pid=$!
    set +m
}
: > "$background_log"
# Behind the release tests in the queue for the processors, so their waits stay short.
start_background 10
trap 'kill -- "-$background_pid" 2> /dev/null || true' EXIT

stage "Release tests"
run_tests "$root/build/ci"

stage "Debian package"
bash "$root/scripts/check_package.sh" "$root/build/ci"

stage "Fuzz targets (${fuzz_seconds}s each, side by side) and sanitizer build"
# The lower priority was for the release tests' sake; beside another busy job it would leave
# the rest almost no processor time. Only a privileged user may raise a priority again, so
# what is left is stopped and carried on at normal priority: ninja goes on where it stopped.
background_status=0
if kill -- "-$background_pid" 2> /dev/null; then
    wait "$background_pid" || true
    echo "-- carried on at normal priority" >> "$background_log"
    start_background
fi
wait "$background_pid" || background_status=$?
cat "$background_log"
[[ $background_status -eq 0 ]] || { echo "FAIL: the fuzz targets or the sanitizer build"; exit 1; }

stage "Sanitizer tests"
run_tests "$root/build/asan"
stage "Done"
