#!/usr/bin/env bash
# Installs every Debian package that building and testing need. Safe to run again:
# packages that are already present are left alone.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    libsqlite3-dev sqlite3
    libcurl4-openssl-dev libssl-dev
    libspdlog-dev libfmt-dev
    googletest libgtest-dev libgmock-dev
    libcpp-httplib-dev
    libbenchmark-dev
    curl
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
