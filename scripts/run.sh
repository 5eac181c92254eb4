#!/usr/bin/env bash
# The run command: installs what is missing, builds, stages a fresh installation folder
# (build/stage/lib/zanthora, made anew on every run), starts the demo game site on 127.0.0.1:8480 and
# starts the launcher from the staged folder.
#
# With a display ($DISPLAY set) the launcher is yours to use; the script waits until it ends and then stops
# the site. Without one, the launcher runs on a virtual desktop (scripts/with-desktop.sh): the script waits
# for the main window, saves a screenshot of it, clicks the start page's game link, waits for the game
# window, saves a screenshot of that, prints both paths and stops everything.
#
# Before it touches build/stage it checks that it can run: port 8480 free and no launcher or helper of the
# staged folder running (another run command, say). Each step is waited for by its condition, with limits
# meant for a busy two-core machine; a step that fails is named with how long it was waited for and the log
# that holds the cause. The output of the demo site, of the launcher and of its web engine goes to
# build/run-logs/, which outlives the staged folder.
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
# How long each step may take. The first start of the web engine on a loaded machine takes most of a
# minute; the limits are several times what a step takes there.
readonly limit_site=60 limit_main_window=240 limit_page=120 limit_game_window=120 limit_game_page=120

log() { echo "run: $*"; }
fail() {
    echo "run: $*" >&2
    exit 1
}

# Polls a command every 0.2 s for up to the given number of seconds; fails at once when the process to
# watch has ended. Sets waited to the seconds it waited.
waited=0
wait_for() { # wait_for <seconds> <pid to watch or ""> <command...>
    local limit=$1 watched=$2 start=$SECONDS
    shift 2
    while :; do
        waited=$((SECONDS - start))
        "$@" >/dev/null 2>&1 && return 0
        if [ -n "$watched" ] && ! kill -0 "$watched" 2>/dev/null; then
            return 2
        fi
        [ "$waited" -lt "$limit" ] || return 1
        sleep 0.2
    done
}

# Names the failed step, how long it was waited for and where the cause is, and ends the run.
step_failed() { # step_failed <step> <wait status> <limit> <log...>
    local step=$1 status=$2 limit=$3
    shift 3
    local where
    where=$(printf ' %s' "$@")
    if [ "$status" -eq 2 ]; then
        fail "step '$step' failed: the program ended after ${waited} s of waiting; see${where}"
    fi
    fail "step '$step' failed: not done after waiting ${waited} s (limit ${limit} s); see${where}"
}

# The demo site prints one line per request; true once path has been requested.
site_served() { grep -q " GET $1" "$logs/demo-site.log"; }

# The processes of an image name whose working folder or program is in the given folder.
processes_in() { # processes_in <image name> <folder>
    local pid
    for pid in $(pgrep -x "$1" || true); do
        case "$(readlink "/proc/$pid/cwd" 2>/dev/null)/ $(readlink "/proc/$pid/exe" 2>/dev/null)" in
        "$2"/* | *" $2"/*) echo "$pid" ;;
        esac
    done
}

# Ends a process: SIGTERM, then SIGKILL after ten seconds, saying so.
stop_process() { # stop_process <pid> <name>
    local pid=$1
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    if ! wait_for 10 "" bash -c "! kill -0 $pid"; then
        log "$2 did not end within 10 s of SIGTERM: killing it"
        kill -KILL "$pid" 2>/dev/null || true
    fi
    { wait "$pid"; } 2>/dev/null || true
}

# The helper started from the staged folder ends by itself once no launcher runs; any left is stopped.
stop_helper() {
    local pid
    for pid in $(processes_in quorrel "$app"); do
        wait_for 10 "" bash -c "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null || true
    done
}

# The part that runs on the virtual desktop: main window, game link, game window, screenshots.
tour() {
    local shots=$root/build/screenshots
    mkdir -p "$shots"
    rm -f "$shots/main-window.png" "$shots/game-window.png"
    local output=$logs/loader-output.log
    local own_log=$app/log/loader.log

    log "starting the launcher from $app (its output and its web engine's: $output)"
    "$app/loader" >"$output" 2>&1 &
    launcher=$!
    trap 'stop_process "$launcher" launcher; stop_helper' EXIT

    local status=0
    wait_for "$limit_main_window" "$launcher" xdotool search --onlyvisible --name "^${main_title}\$" || status=$?
    [ "$status" -eq 0 ] || step_failed "main window shows" "$status" "$limit_main_window" "$output" "$own_log"
    log "main window shown after ${waited} s"
    # The page has loaded once the engine asks for the site's icon, which it does after the document.
    wait_for "$limit_page" "$launcher" site_served /favicon.ico || status=$?
    [ "$status" -eq 0 ] ||
        step_failed "start page loads" "$status" "$limit_page" "$logs/demo-site.log" "$output" "$own_log"
    sleep 1 # lets the page paint
    import -window root "$shots/main-window.png"

    local main_window X Y
    main_window=$(xdotool search --onlyvisible --name "^${main_title}\$" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$main_window" | grep -E '^(X|Y)=')"
    xdotool mousemove $((X + link_x)) $((Y + link_y)) click 1

    wait_for "$limit_game_window" "$launcher" xdotool search --onlyvisible --name "^${game_title}\$" || status=$?
    [ "$status" -eq 0 ] || step_failed "game window shows after the click on the game link" "$status" \
        "$limit_game_window" "$output" "$own_log"
    wait_for "$limit_game_page" "$launcher" site_served /game.html || status=$?
    [ "$status" -eq 0 ] ||
        step_failed "game page loads" "$status" "$limit_game_page" "$logs/demo-site.log" "$output" "$own_log"
    # The game client (a Flash movie in Ruffle) asks quorrel for its resources over the WebSocket door;
    # quorrel fetches them from the site on first use.
    wait_for "$limit_game_page" "$launcher" site_served /res/1.0.0/ui/skin.txt || status=$?
    [ "$status" -eq 0 ] || step_failed "game client gets its resources through quorrel" "$status" \
        "$limit_game_page" "$logs/demo-site.log" "$app/log/quorrel.log" "$output" "$own_log"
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

app=$root/build/stage/lib/zanthora
logs=$root/build/run-logs

# Whether this run can go ahead, before anything is built, staged or started.
if (exec 3<>"/dev/tcp/127.0.0.1/$site_port") 2>/dev/null; then
    fail "port $site_port on 127.0.0.1 is taken by another program; the demo site needs it (stop that program)"
fi
for image in loader quorrel; do
    running=$(processes_in "$image" "$app")
    if [ -n "$running" ]; then
        fail "a $image of the staged folder $app is running (process $(echo $running)), from another run" \
            "command perhaps; end it first: this run would replace that folder"
    fi
done

bash scripts/setup.sh

log "building"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${ZQ_JOBS:-$(nproc)}" --target loader quorrel updater zanthora-db zq_general net install_data \
    demo-site

log "staging a fresh installation folder"
rm -rf build/stage
cmake --install build --prefix build/stage >/dev/null
mkdir -p "$logs"
rm -f "$logs"/*.log

build/bin/demo-site --port "$site_port" --root demo/site >"$logs/demo-site.log" 2>&1 &
site=$!
trap 'stop_process "$site" "demo site"' EXIT
status=0
wait_for "$limit_site" "$site" grep -q "listening on" "$logs/demo-site.log" || status=$?
[ "$status" -eq 0 ] || step_failed "demo site starts" "$status" "$limit_site" "$logs/demo-site.log"
log "demo site on http://127.0.0.1:$site_port (log: $logs/demo-site.log)"

if [ -n "${DISPLAY:-}" ]; then
    log "starting the launcher from $app (its output and its web engine's: $logs/loader-output.log)"
    status=0
    "$app/loader" >"$logs/loader-output.log" 2>&1 || status=$?
    stop_helper
    exit "$status"
fi

log "no display: running the launcher on a virtual desktop"
bash scripts/with-desktop.sh bash "$root/scripts/run.sh" --tour "$app" "$logs"
