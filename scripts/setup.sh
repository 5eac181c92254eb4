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
    libdw-dev libunwind-dev gdb
    curl
    # The Debian package (cpack): dpkg-shlibdeps and file find what the programs link.
    dpkg-dev file
    # The launcher's windows and web engine, its Chinese texts, and a real desktop for GUI tests.
    qt6-base-dev qt6-webengine-dev qt6-tools-dev-tools libgl-dev
    libx11-dev libxcb1-dev
    fonts-noto-cjk
    xvfb xauth x11-utils xdotool imagemagick xcompmgr trayer
    # Fuzzing (libFuzzer) of the parsers.
    clang libclang-rt-14-dev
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
