#!/usr/bin/env bash
# Installs every Debian package that building and testing need. Safe to run again:
# packages that are already present are left alone.
#
#   bash scripts/setup.sh [--bench]
#
# --bench adds what the benchmarks need besides (nginx serves their files). A system service that a
# package brings (nginx's) is neither started nor enabled: the benchmarks start their own server.
set -euo pipefail

bench=0
case ${1:-} in
--bench) bench=1 ;;
"") ;;
*)
    echo "usage: bash scripts/setup.sh [--bench]" >&2
    exit 2
    ;;
esac

packages=(
    g++ cmake ninja-build pkg-config
    # A faster linker, used when present (CMakeLists.txt).
    mold
    libsqlite3-dev sqlite3
    libcurl4-openssl-dev libssl-dev
    # quorrel's WebSocket door: framing.
    libwslay-dev
    libspdlog-dev libfmt-dev
    googletest libgtest-dev libgmock-dev
    libcpp-httplib-dev
    libbenchmark-dev
    libdw-dev libunwind-dev gdb
    # The system's debug folder, /usr/lib/debug, where the package test puts the debug package.
    libc6-dbg
    curl
    # The Debian package (cpack): dpkg-shlibdeps and file find what the programs link, objcopy (binutils)
    # splits off the debug information, and the package test checks the result with lintian.
    dpkg-dev file binutils lintian
    # A CPU hog for trying the test command on a loaded machine.
    stress-ng
    # The launcher's windows and web engine, its Chinese texts, and a real desktop for GUI tests.
    qt6-base-dev qt6-webengine-dev qt6-tools-dev-tools libgl-dev
    libx11-dev libxcb1-dev
    fonts-noto-cjk qt6-translations-l10n
    xvfb xauth x11-utils xdotool imagemagick xcompmgr trayer
    # The desktops the window tests run on (scripts/with-desktop.sh): window managers, a StatusNotifierItem
    # tray on a D-Bus session, weston with XWayland and Qt's Wayland platform.
    openbox xfwm4 xfce4-panel dbus-bin dbus-x11 weston xwayland qt6-wayland
    # Fuzzing (libFuzzer) of the parsers; clang also checks the thread contracts (-Wthread-safety). The test
    # command checks the layout of the C++ files with clang-format; clang-tidy reads .clang-tidy.
    clang libclang-rt-14-dev clang-format clang-tidy
    # The demo game client (a Flash movie built from demo/client) and the end-to-end test's reading of it
    # on the screen.
    haxe tesseract-ocr tesseract-ocr-eng
)
# npm installs Ruffle for the demo game page (below). A Node.js from elsewhere may bring its own npm, which
# Debian's package would fight with.
command -v npm >/dev/null 2>&1 || packages+=(npm)

services=()
if [ "$bench" = 1 ]; then
    packages+=(nginx curl)
    services+=(nginx)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

install_packages() {
    echo "setup: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # No service is started while the packages are installed: the standard way is a policy-rc.d that denies
    # every start (invoke-rc.d and deb-systemd-invoke ask it). One already there is kept as it is.
    policy=/usr/sbin/policy-rc.d
    if [ ${#services[@]} -gt 0 ] && [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# zanthora setup.sh: no service starts during its installs\nexit 101\n' | $SUDO tee "$policy" >/dev/null
        $SUDO chmod 755 "$policy"
        trap '$SUDO rm -f "$policy"' EXIT
    fi
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
    # Nor does one start with the next boot.
    if [ ${#services[@]} -gt 0 ] && [ -d /run/systemd/system ]; then
        $SUDO systemctl disable --now "${services[@]}" >/dev/null 2>&1 || true
    fi
}

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
else
    install_packages
fi

# Ruffle, the Flash player for the web, served by the demo site beside its game page: the version pinned in
# demo/ruffle/package.json, checked against the digest in its package-lock.json. Installed once; again only
# when the pinned version changes.
ruffle_dir=$(cd "$(dirname "$0")/../demo/ruffle" && pwd)
pinned=$(sed -n 's/.*"@ruffle-rs\/ruffle": "\(.*\)".*/\1/p' "$ruffle_dir/package.json")
installed=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$ruffle_dir/node_modules/@ruffle-rs/ruffle/package.json" 2>/dev/null || true)
if [ "$installed" != "$pinned" ]; then
    echo "setup: installing Ruffle $pinned for the demo site"
    npm ci --prefix "$ruffle_dir" --no-audit --no-fund --loglevel=error
fi
