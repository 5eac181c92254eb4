#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for a given time each:
#
#     scripts/fuzz.sh [target|all] [seconds]      (default: all targets, 600 s each)
#
# Builds them with clang in build-fuzz/ (AddressSanitizer + UndefinedBehaviorSanitizer, the whole code
# instrumented for coverage), then runs each target on its seed corpus fuzz/corpus/<target>/ (read only)
# plus a working corpus build-fuzz/fuzz-corpus/<target>/ that keeps what the runs found. An input that
# breaks a target is written to build-fuzz/fuzz-findings/<target>/; the run of that target then fails.
# Copy such an input into fuzz/corpus/<target>/ once the fault is fixed: the corpus replay of the normal
# test run keeps it from coming back.
#
# ZQ_FUZZ_PARALLEL=1 runs the targets side by side (one core each) instead of one after the other.
# Extra libFuzzer options may be passed in ZQ_FUZZ_OPTIONS.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-600}
# Absolute paths: the targets that work with files change their working folder on their first input.
build=$PWD/build-fuzz
seeds=$PWD/fuzz/corpus
targets=(frame_stream cini update_ini split_string cache_path sql_value entry_rules websocket)

if [[ "$target" != all ]]; then
    if [[ ! " ${targets[*]} " =~ " $target " ]]; then
        echo "unknown target '$target'; the targets: ${targets[*]}" >&2
        exit 2
    fi
    targets=("$target")
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_GUI=OFF \
    -DZQ_BUILD_BENCH=OFF -DZQ_SANITIZE=address,undefined \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/fuzz-logs"

# run_target <target>: one timed run; its outcome goes to fuzz-logs/<target>.result.
run_target() {
    local t=$1
    local work="$build/fuzz-corpus/$t" findings="$build/fuzz-findings/$t" log="$build/fuzz-logs/$t.log"
    mkdir -p "$work" "$findings"
    local status=0
    # The service's log lines go to standard output; closing it keeps the run fast and its output short.
    # shellcheck disable=SC2086
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1 \
        -artifact_prefix="$findings/" ${ZQ_FUZZ_OPTIONS:-} "$work" "$seeds/$t" >"$log" 2>&1 || status=$?
    local runs cov
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
    if [[ $status -ne 0 ]]; then
        echo "$t: FAILED after $runs runs (see $log and $findings/)" >"$build/fuzz-logs/$t.result"
    else
        echo "$t: $runs runs in ${seconds} s, coverage $cov, corpus $(ls "$work" | wc -l) inputs, no finding" \
            >"$build/fuzz-logs/$t.result"
    fi
}

for t in "${targets[@]}"; do
    rm -f "$build/fuzz-logs/$t.result"
    echo "== $t: ${seconds} s"
    if [[ "${ZQ_FUZZ_PARALLEL:-0}" == 1 ]]; then
        run_target "$t" &
    else
        run_target "$t"
    fi
done
wait

echo "== summary"
failed=0
for t in "${targets[@]}"; do
    cat "$build/fuzz-logs/$t.result"
    if grep -q FAILED "$build/fuzz-logs/$t.result"; then
        failed=1
        tail -40 "$build/fuzz-logs/$t.log"
    fi
done
exit $failed
