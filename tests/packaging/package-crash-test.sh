#!/usr/bin/env bash
# Crashes the packaged quorrel, unpacked from the packages package-test.sh left in the build folder, in a
# player's folder the packaged starter prepares: its crash report names quorrel's functions once the debug
# package's files are where the system keeps them (/usr/lib/debug), and only then. Installs nothing: the
# debug package is put in place in a mount namespace of its own.
#
# package-crash-test.sh <build folder> <project version>
set -uo pipefail

build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-package-crash.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

arch=$(dpkg --print-architecture)
deb=$build/package-test/zanthora_${version}_${arch}.deb
dbgsym=$build/package-test/zanthora-dbgsym_${version}_${arch}.deb
for package in "$deb" "$dbgsym"; do
    [ -f "$package" ] || { echo "FAIL: no $package (PackageTest makes it)"; exit 1; }
done
root=$work/root
dpkg-deb -x "$deb" "$root"
dbgroot=$work/dbgsym
dpkg-deb -x "$dbgsym" "$dbgroot"

crash_quorrel() { # crash_quorrel <folder> <with the debug package: 0 or 1>: prints quorrel's crash report
    rm -rf "$1/log" "$1/dump"
    # Its own loopback (quorrel binds fixed ports), process list and mounts; a process named loader keeps
    # quorrel running until it is killed with SIGSEGV.
    unshare -r -m -n -p -f --mount-proc bash -c '
        folder=$1 debug=$2 dbgroot=$3 work=$4
        ip link set lo up
        if [ "$debug" = 1 ]; then
            mount --bind "$dbgroot/usr/lib/debug" /usr/lib/debug || exit 1
        else
            mount -t tmpfs tmpfs /usr/lib/debug || exit 1
        fi
        mkdir -p "$work/fake" && cp /bin/sleep "$work/fake/loader"
        "$work/fake/loader" 120 &
        cd "$folder" || exit 1
        ./quorrel >"$work/quorrel.out" 2>&1 &
        quorrel=$!
        # Up once it listens on 8490 (0x212A).
        for _ in $(seq 1 600); do
            grep -q ":212A 00000000:0000 0A" /proc/net/tcp && break
            sleep 0.1
        done
        # To the main thread (tgkill, system call 234 on x86-64; perl is always there): a signal sent to the
        # process may be taken by any of its threads, and the stack of a worker never passes through ServiceLoop.
        perl -e "syscall(234, \$ARGV[0] + 0, \$ARGV[0] + 0, 11) == 0 or die qq(tgkill: \$!)" "$quorrel"
        wait "$quorrel"
        cat log/error.log' crash "$1" "$2" "$dbgroot" "$work" 2>&1
}
if [ ! -d /usr/lib/debug ]; then
    fail "/usr/lib/debug is missing (run scripts/setup.sh: libc6-dbg makes it)"
elif ! unshare -r -m -n true 2>/dev/null; then
    fail "cannot make a user and mount namespace here to put the debug package in place"
else
    ZANTHORA_PREPARE_ONLY=1 XDG_DATA_HOME="$work/crash" "$root/usr/games/zanthora" >/dev/null || fail "crash folder"
    with=$(crash_quorrel "$work/crash/zanthora" 1)
    grep -qE 'ServiceLoop\(\)' <<<"$with" || fail "the crash report does not name quorrel's functions with the debug package: $with"
    without=$(crash_quorrel "$work/crash/zanthora" 0)
    grep -q 'Call stack:' <<<"$without" || fail "no crash report without the debug package: $without"
    grep -q 'ServiceLoop' <<<"$without" && fail "the packaged quorrel names its functions without the debug package"
fi


if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the packaged quorrel's crash reports: all checks passed"
