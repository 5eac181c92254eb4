#!/bin/sh
# Starts Zanthora from the player's own installation folder.
#
# The package installs a pristine, read-only copy. The launcher replaces its own files when the game site
# offers a newer client and writes its cache (res/), logs (log/), crash dumps (dump/) and web profile
# next to itself, so every player gets a writable copy: on first start the pristine copy is copied to
# $XDG_DATA_HOME/zanthora (~/.local/share/zanthora). Later starts use that copy as it is; removing the
# folder starts afresh.
set -eu

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
pristine="$here/../lib/zanthora"
home="${XDG_DATA_HOME:-$HOME/.local/share}/zanthora"

if [ ! -x "$home/loader" ]; then
    mkdir -p "$home"
    # Copy into a temporary folder first, so that an interrupted first start leaves no half copy.
    staging=$(mktemp -d "$home.new.XXXXXX")
    cp -R "$pristine/." "$staging/"
    chmod -R u+w "$staging"
    cp -R "$staging/." "$home/"
    rm -rf "$staging"
fi

cd "$home"
exec ./loader "$@"
