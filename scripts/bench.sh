#!/usr/bin/env bash
# Builds quorrel and the benchmark programs in Release and runs every benchmark, printing its figures, its
# targets and the peers it is compared with. The benchmarks run quorrel on its fixed ports (843, 8590, 8490),
# so they run one after another and never beside the test suite or another quorrel. Port 843 needs root;
# without it quorrel runs on the other two and the figures are the same.
#
# Usage: bash scripts/bench.sh [build-folder] [gui-build-folder]
#   build-folder      default build-bench beside the sources: the quorrel benchmarks and the launcher's
#                     update download, without the launcher's windows (ZQ_GUI=OFF)
#   gui-build-folder  default build-bench-launcher: the launcher's start-up and memory, which need the
#                     launcher itself (ZQ_GUI=ON); run on a virtual desktop (scripts/with-desktop.sh)
# Both are Release builds with the same flags. The downloads benchmarks compare with curl and serve their
# files with nginx; setup.sh --bench installs both. Takes about three minutes (plus the builds).
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
gui_build="${2:-$root/build-bench-launcher}"

# nginx and curl come with setup.sh --bench, which starts no system service of nginx: the benchmarks run
# their own server and stop it.
bash "$root/scripts/setup.sh" --bench || exit 1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_GUI=OFF -DZQ_BUILD_TESTS=OFF \
    -DZQ_BUILD_BENCH=ON -DZQ_SANITIZE= >/dev/null || exit 1
cmake --build "$build" --target zq_benchmarks >/dev/null || exit 1
cmake -S "$root" -B "$gui_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_GUI=ON -DZQ_BUILD_TESTS=OFF \
    -DZQ_BUILD_BENCH=ON -DZQ_SANITIZE= >/dev/null || exit 1
cmake --build "$gui_build" --target zq_benchmarks >/dev/null || exit 1

# The installations, caches and version stores go on the disk the build is on, not a /tmp that may be a
# memory file system (as under /work/bin/isolate): the store's syncs and the busy-disk figures need a disk.
export TMPDIR="${ZQ_BENCH_TMPDIR:-$build/tmp}"
mkdir -p "$TMPDIR"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), kernel $(uname -r)"
missed=()
for bench in cache_hits large_file http_bodies downloads pressure idle startup update_download; do
    "$build/bin/bench_$bench" || missed+=("$bench")
    echo
done
# The launcher shows its windows on a virtual desktop of its own, the same for every run, with a D-Bus
# session as a player's desktop has one (without it, the tray icon's first question to the session bus
# starts one through X11, which costs the launcher's start a few hundred milliseconds).
bash "$root/scripts/with-desktop.sh" dbus-run-session -- "$gui_build/bin/bench_launcher" || missed+=("launcher")
echo
if ((${#missed[@]} > 0)); then
    echo "targets missed in: ${missed[*]}"
    exit 1
fi
echo "every target met"
