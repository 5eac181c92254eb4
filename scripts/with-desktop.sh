#!/usr/bin/env bash
# Runs a command on a virtual desktop: Xvfb (1920x1080, 24 bit), the xcompmgr compositor (so per-pixel
# alpha of translucent windows is blended) and a trayer system tray. DISPLAY is exported to the command;
# everything started here is stopped when the command ends. Exits with the command's status.
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "with-desktop: Xvfb is missing (run scripts/setup.sh)" >&2
    exit 2
fi

# A free display number: the lock file of a running X server names its display.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
done

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb ":${display}" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":${display}"
for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    [ -e "/tmp/.X11-unix/X${display}" ] && break
    sleep 0.05
done
xcompmgr >/dev/null 2>&1 &
pids+=($!)
trayer --edge bottom --SetDockType true >/dev/null 2>&1 &
pids+=($!)

status=0
"$@" || status=$?
exit "$status"
