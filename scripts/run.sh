#!/usr/bin/env bash
# The run command: installs what is missing, builds, stages a fresh installation folder
# (build/stage/lib/zanthora, made anew on every run), starts the demo game site on 127.0.0.1:8480 and
# starts the launcher from the staged folder.
#
# With a display ($DISPLAY set) the launcher is yours to use; the script waits until it ends and then stops
# the site. Without one, the launcher runs on a virtual desktop (scripts/with-desktop.sh): the script waits
# for the main window, saves a screenshot of it, clicks the start page's game link, waits for the game
# window, saves a screenshot of that, prints both paths and stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

readonly site_port=8480
readonly main_title='Zanthora极速登录器'
readonly game_title='Zanthora'
# Where the game link sits in the main window: the page starts at (702, 307) in the window (the layout's
# dialog units 468,189 at 6 x 13 pixels per 4 x 8 units) and is 639 pixels wide; the start page puts the
# link at the top of its 210-pixel right column, below 14 pixels of padding, 65 pixels high.
readonly link_x=$((702 + 639 - 210 / 2))
readonly link_y=$((307 + 14 + 65 / 2))

log() { echo "run: $*"; }
fail() {
    echo "run: $*" >&2
    exit 1
}

# Polls a command every 0.1 s for up to the given number of seconds.
wait_for() { # wait_for <seconds> <command...>
    local tries=$(($1 * 10))
    shift
    for _ in $(seq 1 "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# The demo site prints one line per request; true once path has been requested.
site_served() { grep -q " GET $1" "$logs/demo-site.log"; }

# Ends a process: SIGTERM, then SIGKILL after a few seconds.
stop_process() { # stop_process <pid>
    local pid=$1
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    wait_for 10 bash -c "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# The helper started from the staged folder ends by itself once no launcher runs; any left is stopped.
stop_helper() {
    local pid
    for pid in $(pgrep -x quorrel || true); do
        if [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$app" ]; then
            wait_for 5 bash -c "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null || true
        fi
    done
}

# The part that runs on the virtual desktop: main window, game link, game window, screenshots.
tour() {
    local shots=$root/build/screenshots
    mkdir -p "$shots"
    rm -f "$shots/main-window.png" "$shots/game-window.png"

    "$app/loader" >"$logs/loader.log" 2>&1 &
    launcher=$!
    trap 'stop_process "$launcher"; stop_helper' EXIT

    wait_for 60 xdotool search --onlyvisible --name "^${main_title}\$" ||
        fail "the main window did not show (see $logs/loader.log)"
    # The page has loaded once the engine asks for the site's icon, which it does after the document.
    wait_for 30 site_served /favicon.ico || fail "the start page did not load (see $logs/demo-site.log)"
    sleep 1 # lets the page paint
    import -window root "$shots/main-window.png"

    local main_window X Y
    main_window=$(xdotool search --onlyvisible --name "^${main_title}\$" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$main_window" | grep -E '^(X|Y)=')"
    xdotool mousemove $((X + link_x)) $((Y + link_y)) click 1

    wait_for 30 xdotool search --onlyvisible --name "^${game_title}\$" ||
        fail "the game window did not show after the click on the game link"
    wait_for 30 site_served /game.html || fail "the game page was not requested (see $logs/demo-site.log)"
    sleep 2 # lets the game page paint
    import -window root "$shots/game-window.png"

    echo "main window: $shots/main-window.png"
    echo "game window: $shots/game-window.png"
}

if [ "${1:-}" = "--tour" ]; then
    app=$2
    logs=$3
    tour
    exit 0
fi

bash scripts/setup.sh

log "building"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target loader quorrel updater zanthora-db zq_general net install_data demo-site

log "staging a fresh installation folder"
rm -rf build/stage
cmake --install build --prefix build/stage >/dev/null
app=$root/build/stage/lib/zanthora
logs=$root/build/stage/logs
mkdir -p "$logs"

if (exec 3<>"/dev/tcp/127.0.0.1/$site_port") 2>/dev/null; then
    fail "port $site_port on 127.0.0.1 is taken by another program; the demo site needs it (stop that program)"
fi
build/bin/demo-site --port "$site_port" --root demo/site >"$logs/demo-site.log" 2>&1 &
site=$!
trap 'stop_process "$site"' EXIT
wait_for 10 grep -q "listening on" "$logs/demo-site.log" ||
    fail "the demo site did not start: $(cat "$logs/demo-site.log")"
log "demo site on http://127.0.0.1:$site_port (log: $logs/demo-site.log)"

if [ -n "${DISPLAY:-}" ]; then
    log "starting the launcher from $app"
    status=0
    "$app/loader" || status=$?
    stop_helper
    exit "$status"
fi

log "no display: running the launcher on a virtual desktop"
timeout 300 bash scripts/with-desktop.sh bash "$root/scripts/run.sh" --tour "$app" "$logs"
