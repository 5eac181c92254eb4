#!/usr/bin/env bash
# Builds the Debian package in Release (in build-pkg/) and prints the path of the .deb on standard output.
#
#   bash scripts/package.sh [--site URL] [--platform NAME] [--maintainer "Name <address>"]
#
# The site and operator platform written into every fresh installation's cfgdata.s3db come from the
# options, else from ZQ_SITE_URL and ZQ_PLATFORM in the environment, else the demo site
# (http://127.0.0.1:8480, platform demo). The package's Maintainer field likewise comes from
# --maintainer or ZQ_PACKAGE_MAINTAINER.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,9s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

site=${ZQ_SITE_URL:-http://127.0.0.1:8480}
platform=${ZQ_PLATFORM:-demo}
maintainer=${ZQ_PACKAGE_MAINTAINER:-}
while [ $# -gt 0 ]; do
    case $1 in
    --site) site=${2:?--site needs an address}; shift 2 ;;
    --site=*) site=${1#*=}; shift ;;
    --platform) platform=${2:?--platform needs a name}; shift 2 ;;
    --platform=*) platform=${1#*=}; shift ;;
    --maintainer) maintainer=${2:?--maintainer needs a value}; shift 2 ;;
    --maintainer=*) maintainer=${1#*=}; shift ;;
    *) usage ;;
    esac
done

# Everything but the .deb path goes to standard error, so that the output can be used as it is.
bash scripts/setup.sh >&2

build="build-pkg"
options=(-DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF -DZQ_GUI=ON -DZQ_SANITIZE=
    "-DZQ_SITE_URL=$site" "-DZQ_PLATFORM=$platform")
if [ -n "$maintainer" ]; then
    options+=("-DZQ_PACKAGE_MAINTAINER=$maintainer")
else
    options+=(-UZQ_PACKAGE_MAINTAINER)
fi
cmake -S . -B "$build" -G Ninja "${options[@]}" >&2
cmake --build "$build" -j "$(nproc)" >&2
rm -f "$build"/zanthora_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build" >&2

debs=("$PWD/$build"/zanthora_*.deb)
echo "package: site $site, platform $platform" >&2
echo "${debs[0]}"
