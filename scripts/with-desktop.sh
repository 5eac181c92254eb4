#!/usr/bin/env bash
# Runs a command on a virtual desktop of the kind players use. Everything started here is stopped when the
# command ends; exits with the command's status.
#
#   with-desktop.sh [--wm openbox|xfwm4|none] [--compositor xcompmgr|none] [--tray trayer|sni|none]
#                   [--wayland xwayland|native] [--desktops N] COMMAND...
#
# Default: Xvfb (1920x1080, 24 bit) with the openbox window manager, the xcompmgr compositor (per-pixel
# alpha of translucent windows is blended) and a trayer system tray (the XEmbed kind; it reserves no screen
# space). --tray sni runs the command in a D-Bus session of its own with xfce4-panel, whose tray is a
# StatusNotifierItem host. --wayland runs weston inside the Xvfb (its X11 back end draws the whole Wayland
# session into one window covering the virtual screen): with xwayland the command gets XWayland's DISPLAY,
# with native QT_QPA_PLATFORM=wayland and no DISPLAY; weston has no tray.
#
# --desktops N starts N such X desktops side by side (not with --tray sni or --wayland), so that window
# tests can run at the same time, each on a desktop of its own: ZQ_DESKTOP_DISPLAYS lists their displays
# and ZQ_DESKTOP_SPEC names a ctest resource file of them (resource "desktops", one slot each, the id a
# display number; scripts/on-desktop.sh takes the desktop ctest gives a test). DISPLAY is the last one.
#
# Exported to the command: DISPLAY (the display the command's windows use, unset natively on Wayland),
# WAYLAND_DISPLAY and QT_QPA_PLATFORM where weston runs, ZQ_SCREEN_DISPLAY (the X display whose root
# window is what the player sees: screenshots and xdotool input go there) and ZQ_DESKTOP (a short name
# of this desktop, for messages).
#
# ZQ_DESKTOP_LOG_DIR, when set, keeps weston's log of a session whose command failed there (weston-<display>.log,
# with the Wayland protocol it spoke to its clients), for a person to look at.
set -euo pipefail

wm=openbox
compositor=xcompmgr
tray=trayer
wayland=
desktops=1
while [ $# -gt 0 ]; do
    case "$1" in
    --wm) wm=$2; shift 2 ;;
    --compositor) compositor=$2; shift 2 ;;
    --tray) tray=$2; shift 2 ;;
    --wayland) wayland=$2; shift 2 ;;
    --desktops) desktops=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "with-desktop: no command given" >&2
    exit 2
fi
if [ -n "$wayland" ]; then
    # Weston is the window manager and the compositor; it offers no tray.
    wm=none
    compositor=none
    tray=none
fi

if [ "$desktops" -gt 1 ]; then
    if [ "$tray" = sni ] || [ -n "$wayland" ]; then
        echo "with-desktop: --desktops needs an X desktop without --tray sni or --wayland" >&2
        exit 2
    fi
    # One desktop around the others: each level adds its display to ZQ_DESKTOP_DISPLAYS.
    exec bash "$0" --wm "$wm" --compositor "$compositor" --tray "$tray" -- \
        bash "$0" --wm "$wm" --compositor "$compositor" --tray "$tray" --desktops $((desktops - 1)) -- "$@"
fi

need() {
    if ! command -v "$1" >/dev/null; then
        echo "with-desktop: $1 is missing (run scripts/setup.sh)" >&2
        exit 2
    fi
}
need Xvfb
[ "$wm" = none ] || need "$wm"
[ "$compositor" = none ] || need "$compositor"
case "$tray" in
trayer) need trayer ;;
sni) need xfce4-panel; need dbus-run-session ;;
esac
[ -z "$wayland" ] || need weston

# A StatusNotifierItem tray lives on a session bus: the whole run gets one of its own.
if [ "$tray" = sni ] && [ -z "${ZQ_DESKTOP_BUS:-}" ]; then
    export ZQ_DESKTOP_BUS=1
    exec dbus-run-session -- bash "$0" --wm "$wm" --compositor "$compositor" --tray "$tray" "$@"
fi

# A free display number: the lock file of a running X server names its display.
free_display() {
    local n=$1
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do
        n=$((n + 1))
    done
    echo "$n"
}

# Waits up to 10 s for a condition given as a command.
wait_for() {
    for _ in $(seq 1 200); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

pids=()
runtime=
spec_dir=
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -z "$runtime" ] || rm -rf "$runtime"
    [ -z "$spec_dir" ] || rm -rf "$spec_dir"
}
trap cleanup EXIT

display=$(free_display 90)
Xvfb ":${display}" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":${display}"
export ZQ_SCREEN_DISPLAY=":${display}"
if ! wait_for bash -c "xdpyinfo >/dev/null 2>&1"; then
    echo "with-desktop: Xvfb did not start" >&2
    exit 2
fi

name="${wm}"
case "$wm" in
openbox)
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    ;;
xfwm4)
    # Its own compositor off: the compositor is chosen below.
    xfwm4 --compositor=off --sm-client-disable >/dev/null 2>&1 &
    pids+=($!)
    ;;
esac
# The window manager has taken over once it owns the screen's WM_S0 selection.
if [ "$wm" != none ] && ! wait_for bash -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"; then
    echo "with-desktop: $wm did not start" >&2
    exit 2
fi

if [ "$compositor" != none ]; then
    xcompmgr >/dev/null 2>&1 &
    pids+=($!)
    name="${name}+${compositor}"
fi

case "$tray" in
trayer)
    trayer --edge bottom --SetDockType true >/dev/null 2>&1 &
    pids+=($!)
    name="${name}+trayer"
    ;;
sni)
    # Its default configuration: a top panel with the notification area (a StatusNotifierItem watcher and
    # host, XEmbed too) and a bottom launcher bar, both reserving their screen space.
    xfce4-panel --disable-wm-check >/dev/null 2>&1 &
    pids+=($!)
    if ! wait_for bash -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true"; then
        echo "with-desktop: xfce4-panel's tray did not start" >&2
        exit 2
    fi
    name="${name}+xfce4-panel"
    ;;
esac

if [ -n "$wayland" ]; then
    runtime=$(mktemp -d)
    chmod 0700 "$runtime"
    export XDG_RUNTIME_DIR=$runtime
    socket="zq-wayland-${display}"
    before=$(ls /tmp/.X11-unix 2>/dev/null || true)
    # Its panel at the top without the default terminal launcher (a stray click there would open a terminal
    # over the windows under test), no lock screen.
    printf '%s\n' '[shell]' 'panel-position=top' 'locking=false' 'background-color=0xff203040' '' \
        '[launcher]' 'icon=/usr/share/weston/icon_flower.png' 'path=/bin/true' >"$runtime/weston.ini"
    scopes=log
    [ -z "${ZQ_DESKTOP_LOG_DIR:-}" ] || scopes=log,proto
    weston --backend=x11-backend.so --use-pixman --xwayland --socket="$socket" --width=1920 --height=1080 \
        --idle-time=0 --config="$runtime/weston.ini" --logger-scopes="$scopes" >"$runtime/weston.log" 2>&1 &
    pids+=($!)
    if ! wait_for test -S "$runtime/$socket"; then
        echo "with-desktop: weston did not start" >&2
        cat "$runtime/weston.log" >&2
        exit 2
    fi
    export WAYLAND_DISPLAY=$socket
    if [ "$wayland" = native ]; then
        unset DISPLAY
        export QT_QPA_PLATFORM=wayland
        name="weston"
    else
        # XWayland's display: the X socket that weston added.
        xsocket=
        wait_for bash -c "[ \"\$(comm -13 <(echo \"$before\") <(ls /tmp/.X11-unix))\" != '' ]" || true
        xsocket=$(comm -13 <(echo "$before") <(ls /tmp/.X11-unix) | head -n 1)
        if [ -z "$xsocket" ]; then
            echo "with-desktop: weston offers no XWayland display" >&2
            exit 2
        fi
        export DISPLAY=":${xsocket#X}"
        export QT_QPA_PLATFORM=xcb
        name="weston+xwayland"
    fi
fi
export ZQ_DESKTOP=$name

# The desktops started so far, for tests that each take one of their own.
export ZQ_DESKTOP_DISPLAYS="${ZQ_DESKTOP_DISPLAYS:+$ZQ_DESKTOP_DISPLAYS }:${display}"
spec_dir=$(mktemp -d)
export ZQ_DESKTOP_SPEC="$spec_dir/desktops.json"
{
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktops": ['
    separator=
    for d in $ZQ_DESKTOP_DISPLAYS; do
        printf '%s{"id": "%s", "slots": 1}' "$separator" "${d#:}"
        separator=", "
    done
    printf ']}]}\n'
} >"$ZQ_DESKTOP_SPEC"

status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -n "$runtime" ] && [ -n "${ZQ_DESKTOP_LOG_DIR:-}" ]; then
    mkdir -p "$ZQ_DESKTOP_LOG_DIR"
    cp "$runtime/weston.log" "$ZQ_DESKTOP_LOG_DIR/weston-${display}.log" &&
        echo "with-desktop: weston's log is kept in $ZQ_DESKTOP_LOG_DIR/weston-${display}.log" >&2
fi
exit "$status"
