#!/bin/sh
# Starts Zanthora from the player's own installation folder.
#
# The package installs a pristine, read-only copy. The launcher replaces its own files when the game site
# offers a newer client and writes its cache (res/), logs (log/), crash dumps (dump/) and web profile
# next to itself, so every player gets a writable copy in $XDG_DATA_HOME/zanthora (~/.local/share/zanthora).
# Later starts use that copy as it is and only add what is missing from it (after an interrupted first
# start, say); removing the folder starts afresh.
#
# quorrel is the exception: the player's quorrel is a symbolic link to the packaged program, because a
# copy made by the player would lose the file capability that lets it bind port 843. It still works in
# the player's folder (the launcher starts it there) and finds its libraries beside the packaged program.
# When the site sends a newer quorrel, the updater replaces the link with the new file.
#
# A cfgdata.s3db in the player's folder that cannot be read is set aside (see below) and replaced by the
# packaged one, so that the launcher starts with working settings.
#
# With ZANTHORA_PREPARE_ONLY set to 1 the starter prepares the folder, prints its path and ends without
# starting the launcher. --help and --version are answered before anything is touched; other arguments go
# to the launcher.
set -eu

case ${1:-} in
--help)
    cat <<'EOF'
Usage: zanthora [--help | --version]
Starts the Zanthora game client. Each player gets an installation folder of their own in
$XDG_DATA_HOME/zanthora (~/.local/share/zanthora), made from the packaged copy on first start;
the launcher updates itself and keeps its cache, logs and crash dumps there.

  --help     print this help and exit
  --version  print the version and exit
EOF
    exit 0
    ;;
--version)
    echo "zanthora @PROJECT_VERSION@"
    exit 0
    ;;
esac

fail() {
    echo "zanthora: $*" >&2
    exit 1
}

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd -P)
pristine=$(cd "$here/../lib/zanthora" && pwd -P) || fail "no installation in $here/../lib/zanthora"

# An unset, empty or relative XDG_DATA_HOME means ~/.local/share. Without HOME (a start from a service
# or cron) the home folder comes from the user database.
data_home=${XDG_DATA_HOME:-}
case $data_home in
/*) ;;
*)
    home_dir=${HOME:-}
    if [ -z "$home_dir" ]; then
        home_dir=$(getent passwd "$(id -u)" | cut -d: -f6)
    fi
    case $home_dir in
    /*) ;;
    *) fail "cannot find the home folder: HOME is not set" ;;
    esac
    data_home=$home_dir/.local/share
    ;;
esac
folder=$data_home/zanthora

# Puts one entry of the pristine folder into the player's folder unless it is there already. Each entry
# arrives whole through a rename, so an interrupted start leaves complete entries and at most a hidden
# temporary one (the updater passes over names beginning with a dot), which the next start removes before
# it adds what is missing. What the player's folder holds is never overwritten: it may be newer than the
# package.
add_missing() {
    name=$1
    target=$folder/$name
    if [ -e "$target" ] || [ -L "$target" ]; then
        return
    fi
    temporary=$folder/.$name.copying
    rm -rf "$temporary"
    if [ "$name" = quorrel ]; then
        ln -s "$pristine/quorrel" "$temporary"
    else
        cp -R "$pristine/$name" "$temporary"
        chmod -R u+w "$temporary"
    fi
    mv -fT "$temporary" "$target"
}

# A settings file that cannot be read (damaged, not a database, its table missing) would leave the launcher
# without its addresses. It is kept beside, under the time of the repair (with its journal, if any, so
# that it can still be examined as it was), and the packaged one takes its place below. What that costs:
# the client version recorded in it, so the next update check finds the packaged version installed and
# downloads the site's current update in full; and any key changed by hand in this folder. A file another
# program holds locked is left alone.
set_aside_unreadable_settings() {
    config=$folder/cfgdata.s3db
    [ -f "$config" ] || return 0
    status=0
    "$pristine/zanthora-db" check "$config" 2>/dev/null || status=$?
    [ "$status" -eq 1 ] || return 0
    kept=$config.broken-$(date +%Y%m%d-%H%M%S)
    if [ -e "$kept" ]; then
        kept=$kept-$$
    fi
    mv -f "$config" "$kept"
    for suffix in -journal -wal -shm; do
        if [ -e "$config$suffix" ]; then
            mv -f "$config$suffix" "$kept$suffix"
        fi
    done
    echo "zanthora: $config could not be read; kept it as $kept and started afresh from the packaged settings" >&2
}

mkdir -p "$folder"
# Two starts at the same moment (a double click) must not fill the folder at once: the second waits.
exec 9<"$folder"
flock 9
rm -rf "$folder"/.*.copying
set_aside_unreadable_settings
for entry in "$pristine"/*; do
    name=${entry##*/}
    if [ "$name" != loader ]; then
        add_missing "$name"
    fi
done
# The launcher comes last: the folder is complete once it is there.
add_missing loader
exec 9<&-

if [ "${ZANTHORA_PREPARE_ONLY:-}" = 1 ]; then
    echo "$folder"
    exit 0
fi
cd "$folder"
exec ./loader "$@"
