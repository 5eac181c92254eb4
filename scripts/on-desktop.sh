#!/usr/bin/env bash
# Runs one window test on a desktop of its own, among the desktops scripts/with-desktop.sh started.
#
#   on-desktop.sh PROGRAM [ARGUMENTS...]
#
# ctest names the desktop when it runs with the resource file that with-desktop.sh writes (resource
# "desktops", whose ids are X display numbers); otherwise the test takes DISPLAY as it is. Either way a
# lock per display keeps a second window test off a desktop that is in use: key grabs, pointer and
# focus are the desktop's, not the test's.
set -euo pipefail

for arg in "$@"; do
    # Listing a program's tests opens no window.
    if [ "$arg" = --gtest_list_tests ]; then
        exec "$@"
    fi
done

if [ -n "${CTEST_RESOURCE_GROUP_0_DESKTOPS:-}" ]; then
    # "id:91,slots:1"
    id=${CTEST_RESOURCE_GROUP_0_DESKTOPS#id:}
    id=${id%%,*}
    export DISPLAY=":${id}"
    export ZQ_SCREEN_DISPLAY=":${id}"
fi

# -o: the lock is the test's, not that of a process the test leaves behind.
exec flock -o "/tmp/zq-desktop-${DISPLAY:-none}.lock" "$@"
