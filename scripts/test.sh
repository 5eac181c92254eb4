#!/usr/bin/env bash
# The whole test run: installs what is missing, checks the layout of the C++ files and the thread contracts,
# builds everything and runs the tests that need the launcher's windows or the whole build, then builds the
# code without Qt again with AddressSanitizer + UndefinedBehaviorSanitizer and runs every other test there,
# and with ThreadSanitizer the threaded ones. Every test runs at least once. Any failure, sanitizer
# finding, misformatted file or broken thread contract fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# ZQ_JOBS caps build parallelism (several runs sharing one machine); default: two more than the CPUs, as
# ninja itself chooses, so that a compiler waiting for the disk leaves no CPU idle. Tests run with at
# least four at once: many of them mostly wait (for processes, windows, stall times), and those waits
# overlap.
jobs=${ZQ_JOBS:-$(($(nproc) + 2))}
test_jobs=$((jobs < 4 ? 4 : jobs))
export CTEST_OUTPUT_ON_FAILURE=1

build() { # build <dir> <target> <cmake options...>
    local dir=$1 target=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "$target"
}

echo "== formatting (clang-format --dry-run with .clang-format)"
# Every C++ file of the repository as .clang-format lays it out; `clang-format -i FILE` puts one right.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== thread contracts (clang -Wthread-safety, syntax only)"
# A clang build of its own that compiles only the translation units with locks (target thread_safety_check):
# nothing is linked or run, so it takes a minute or two.
build build-threads thread_safety_check -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DZQ_THREAD_SAFETY_CHECK=ON -DZQ_GUI=OFF -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF

echo "== build and test (RelWithDebInfo)"
# The benchmark programs are no test's: scripts/bench.sh builds them.
# Every test that the AddressSanitizer + UndefinedBehaviorSanitizer build below can run runs there only
# (-DZQ_SANITIZED_TESTS=OFF here): that build checks the same cases more strictly (memory errors, leaks,
# undefined behaviour, the debug builds' owner-thread checks), and building and running them twice took
# a third of the whole run. This build keeps what only it has: the programs with the launcher's windows,
# the window tests, the launcher's start-up, end-to-end and package tests, the crash tests of real
# processes, and the tests whose cases differ between builds (EVERY_BUILD in tests/CMakeLists.txt). What it
# gives up: those unit, fault and fuzz-corpus tests no longer run against the optimised code.
build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_BENCH=OFF -DZQ_SANITIZED_TESTS=OFF
# The window tests need a display with a compositor and a tray, each a desktop of its own while it runs:
# two virtual desktops for the whole run, handed out by ctest (see scripts/on-desktop.sh).
bash scripts/with-desktop.sh --desktops 2 \
    bash -c 'exec ctest --test-dir build -j "$1" --timeout 300 --resource-spec-file "$ZQ_DESKTOP_SPEC"' - "$test_jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Each test program runs once for all its cases here: a sanitized process is slow to start and to end. The
# unit, fault and fuzz-corpus tests run here only (see the build above).
build build-asan all -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=address,undefined -DZQ_GUI=OFF -DZQ_TESTS_WHOLE_PROGRAMS=ON
# The ThreadSanitizer build compiles while these tests run: they spend most of their time waiting (for the
# processes they kill and start again, for stall times, for the lock that runs the kill tests one at a time),
# and the compiler fills that time. Its output follows the tests'. It runs in a session of its own, so that a
# failing test stops it whole (compiler included) instead of leaving it running.
tsan_log=$(mktemp)
export -f build
export jobs
setsid --wait bash -c 'build "$@"' - build-tsan tsan_tests -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=thread -DZQ_GUI=OFF \
    -DZQ_TESTS_WHOLE_PROGRAMS=ON >"$tsan_log" 2>&1 &
tsan_build=$!
trap 'kill -- "-$tsan_build" 2>/dev/null || true; rm -f "$tsan_log"' EXIT
ctest --test-dir build-asan -j "$test_jobs" --timeout 600 -LE 'gui|nosan'

echo "== ThreadSanitizer (threaded parts)"
tsan_built=0
wait "$tsan_build" || tsan_built=$?
cat "$tsan_log"
if [ "$tsan_built" -ne 0 ]; then
    echo "the ThreadSanitizer build failed (status $tsan_built)" >&2
    exit 1
fi
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan -j "$test_jobs" --timeout 600 -L tsan
