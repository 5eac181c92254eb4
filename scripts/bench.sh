#!/usr/bin/env bash
# Builds quorrel and the benchmark programs in Release and runs every benchmark, printing its figures, its
# targets and the peers it is compared with. The benchmarks run quorrel on its fixed ports (843, 8590, 8490),
# so they run one after another and never beside the test suite or another quorrel. Port 843 needs root;
# without it quorrel runs on the other two and the figures are the same.
#
# Usage: bash scripts/bench.sh [build-folder]      (default: build-bench beside the sources)
# The downloads benchmark compares with curl and serves its files with nginx; both are installed here when
# missing. Takes about two minutes.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"

bash "$root/scripts/setup.sh" || exit 1
if ! dpkg-query -W -f='${Status}' nginx 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends nginx || exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_GUI=OFF -DZQ_BUILD_TESTS=OFF \
    -DZQ_BUILD_BENCH=ON -DZQ_SANITIZE= >/dev/null || exit 1
cmake --build "$build" --target zq_benchmarks >/dev/null || exit 1

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), kernel $(uname -r)"
missed=()
for bench in cache_hits large_file downloads idle startup; do
    "$build/bin/bench_$bench" || missed+=("$bench")
    echo
done
if ((${#missed[@]} > 0)); then
    echo "targets missed in: ${missed[*]}"
    exit 1
fi
echo "every target met"
