#!/usr/bin/env bash
# Builds the Debian package optimised and with debug information (in build-pkg/) and prints the path of the
# .deb on standard output. The debug information goes to zanthora-dbgsym_<version>_<arch>.deb beside it.
#
#   bash scripts/package.sh [--site URL] [--platform NAME] [--update-key KEY] [--maintainer "Name <address>"]
#
# The site, operator platform and update signing key written into every fresh installation's cfgdata.s3db
# come from the options, else from ZQ_SITE_URL, ZQ_PLATFORM and ZQ_UPDATE_KEY in the environment, else
# the demo site (http://127.0.0.1:8480, platform demo, unsigned updates). The package's Maintainer field
# likewise comes from --maintainer or ZQ_PACKAGE_MAINTAINER.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,10s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

site=${ZQ_SITE_URL:-http://127.0.0.1:8480}
platform=${ZQ_PLATFORM:-demo}
update_key=${ZQ_UPDATE_KEY:-}
maintainer=${ZQ_PACKAGE_MAINTAINER:-}
while [ $# -gt 0 ]; do
    case $1 in
    --site) site=${2:?--site needs an address}; shift 2 ;;
    --site=*) site=${1#*=}; shift ;;
    --platform) platform=${2:?--platform needs a name}; shift 2 ;;
    --platform=*) platform=${1#*=}; shift ;;
    --update-key) update_key=${2?--update-key needs a public key}; shift 2 ;;
    --update-key=*) update_key=${1#*=}; shift ;;
    --maintainer) maintainer=${2:?--maintainer needs a value}; shift 2 ;;
    --maintainer=*) maintainer=${1#*=}; shift ;;
    *) usage ;;
    esac
done

# Everything but the .deb path goes to standard error, so that the output can be used as it is.
bash scripts/setup.sh >&2

build="build-pkg"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF -DZQ_GUI=ON -DZQ_SANITIZE=
    "-DZQ_SITE_URL=$site" "-DZQ_PLATFORM=$platform" "-DZQ_UPDATE_KEY=$update_key")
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
echo "package: site $site, platform $platform, update key ${update_key:-none (updates not signed)}" >&2
echo "${debs[0]}"
