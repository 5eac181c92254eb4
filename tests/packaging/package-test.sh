#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as dpkg and a player would meet it: lintian
# finds no error and no warning in it or in its debug package, the files and their modes, the control
# data, the postinst on systems with and without file capabilities, the programs' run paths in the
# unpacked tree, a debug file for every binary, and the starter preparing a player's folder from the
# unpacked tree. Installs nothing: everything happens in a temporary folder. The packages stay in
# <build folder>/package-test for package-crash-test.sh, which crashes the packaged quorrel.
#
# package-test.sh <build folder> <project version>
set -uo pipefail

build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect_eq() { # expect_eq <what> <expected> <actual>
    [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

app=usr/lib/zanthora
programs=(loader quorrel updater zanthora-db)
libraries=(libgeneral.so libnet.so)
data=(cfgdata.s3db resdata.s3db)

# --- the package (the packages of an earlier run go first: the crash test must never take them for these)
out=$build/package-test
rm -rf "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$out/zanthora_${version}_${arch}.deb
dbgsym=$out/zanthora-dbgsym_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$out"; echo "FAIL: no $deb"; exit 1; }
[ -f "$dbgsym" ] || { ls "$out"; echo "FAIL: no $dbgsym"; exit 1; }

# --- lintian: no error and no warning (overrides, each with its reason, live in packaging/)
if ! command -v lintian >/dev/null; then
    fail "lintian is missing (run scripts/setup.sh)"
else
    lintian --tag-display-limit 0 "$deb" "$dbgsym" >"$work/lintian.out" 2>&1
    if grep -qE '^[EW]: ' "$work/lintian.out"; then
        fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.out")"
    fi
fi

# --- files, owners and modes
listing=$(dpkg-deb -c "$deb")
expected_files=$(
    {
        printf '%s\n' ./usr/ ./usr/bin/ ./usr/bin/zanthora-release ./usr/games/ ./usr/games/zanthora ./usr/lib/ "./$app/" \
            ./usr/share/ \
            ./usr/share/applications/ ./usr/share/applications/zanthora.desktop ./usr/share/icons/ \
            ./usr/share/icons/hicolor/ ./usr/share/doc/ ./usr/share/doc/zanthora/ \
            ./usr/share/doc/zanthora/copyright ./usr/share/doc/zanthora/changelog.gz ./usr/share/man/ \
            ./usr/share/man/man6/ ./usr/share/man/man1/ ./usr/share/man/man1/zanthora-release.1.gz ./usr/share/lintian/ ./usr/share/lintian/overrides/ \
            ./usr/share/lintian/overrides/zanthora
        for size in 16 22 24 32 48 64 128 256; do
            printf '%s\n' "./usr/share/icons/hicolor/${size}x${size}/" "./usr/share/icons/hicolor/${size}x${size}/apps/" \
                "./usr/share/icons/hicolor/${size}x${size}/apps/zanthora.png"
        done
        for name in zanthora "${programs[@]}"; do
            echo "./usr/share/man/man6/$name.6.gz"
        done
        for name in "${programs[@]}" "${libraries[@]}" "${data[@]}"; do
            echo "./$app/$name"
        done
    } | sort
)
expect_eq "file list" "$expected_files" "$(awk '{print $6}' <<<"$listing" | sort)"
while read -r mode owner _ _ _ path _; do
    expect_eq "owner of $path" root/root "$owner"
    case $path in
    */) want=drwxr-xr-x ;;
    ./usr/games/zanthora | ./usr/bin/zanthora-release | "./$app/loader" | "./$app/quorrel" | "./$app/updater" | "./$app/zanthora-db")
        want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
    esac
    expect_eq "mode of $path" "$want" "$mode"
done <<<"$listing"

# --- control data
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq Package zanthora "$(field Package)"
expect_eq Version "$version" "$(field Version)"
expect_eq Architecture "$arch" "$(field Architecture)"
expect_eq Section games "$(field Section)"
expect_eq Homepage "" "$(field Homepage)"
expect_eq Recommends "libcap2-bin" "$(field Recommends)"
expect_eq Suggests "xdg-utils" "$(field Suggests)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
# What no program links: the web engine's helper process, the X11 platform plugin (in libqt6gui6), the
# fonts and Qt's translations. Then a sample of what dpkg-shlibdeps finds the programs link.
for package in libqt6webenginecore6-bin libqt6gui6 fonts-noto-cjk qt6-translations-l10n \
    libc6 libstdc++6 libcurl4 libsqlite3-0 libwslay1 libqt6webenginewidgets6; do
    grep -qx "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done
# The private libraries come with the package and must not be asked of the system.
if grep -qiE 'general|libnet' <<<"$depends"; then
    fail "Depends names a private library: $(field Depends)"
fi

# --- postinst: grants port 843 where it can, never fails the installation
dpkg-deb -e "$deb" "$work/control"
postinst=$work/control/postinst
[ -x "$postinst" ] || fail "postinst missing or not executable"
mkdir -p "$work/fakebin"
# Removing the package removes its files and nothing else; the private libraries never enter the
# linker cache.
for name in preinst prerm postrm; do
    if [ -e "$work/control/$name" ] && grep -v '^#' "$work/control/$name" | grep -E 'rm |setcap|zanthora|ldconfig' >/dev/null; then
        fail "$name does more than dpkg: $(cat "$work/control/$name")"
    fi
done
run_postinst() { # run_postinst <setcap exit status or "none"> <action>; prints the setcap call and output
    rm -f "$work/fakebin/setcap" "$work/setcap.args"
    if [ "$1" != none ]; then
        printf '#!/bin/sh\necho "$@" >"%s"\nexit %s\n' "$work/setcap.args" "$1" >"$work/fakebin/setcap"
        chmod +x "$work/fakebin/setcap"
    fi
    # No sbin on the path: the real setcap lives there.
    PATH=$work/fakebin:/usr/bin:/bin "$postinst" "$2" >"$work/postinst.out" 2>&1
    echo "status=$? setcap=$(cat "$work/setcap.args" 2>/dev/null)"
}
expect_eq "postinst, setcap works" "status=0 setcap=cap_net_bind_service=+ep /$app/quorrel" \
    "$(run_postinst 0 configure)"
expect_eq "postinst, file system without capabilities" \
    "status=0 setcap=cap_net_bind_service=+ep /$app/quorrel" "$(run_postinst 1 configure)"
grep -q "843" "$work/postinst.out" || fail "postinst says nothing when setcap fails"
expect_eq "postinst, no setcap" "status=0 setcap=" "$(run_postinst none configure)"
grep -q "libcap2-bin" "$work/postinst.out" || fail "postinst does not name libcap2-bin when setcap is missing"
expect_eq "postinst, abort-upgrade" "status=0 setcap=" "$(run_postinst 0 abort-upgrade)"

# --- the unpacked programs find their libraries beside themselves
root=$work/root
dpkg-deb -x "$deb" "$root"
pristine=$root/$app
for name in "${programs[@]}" "${libraries[@]}"; do
    runpath=$(readelf -d "$pristine/$name" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    expect_eq "RUNPATH of $name" "\$ORIGIN" "$runpath"
    resolved=$(ldd "$pristine/$name")
    grep -q "not found" <<<"$resolved" && fail "$name: a library is not found: $resolved"
    for library in "${libraries[@]}"; do
        where=$(awk -v lib="$library" '$1 == lib {print $3}' <<<"$resolved")
        [ -z "$where" ] || expect_eq "$name loads $library from" "$pristine/$library" "$where"
    done
done
grep -q "libgeneral.so => $pristine/libgeneral.so" <<<"$(ldd "$pristine/quorrel")" || fail "quorrel does not link libgeneral.so"
for binary in "${programs[@]/#/$pristine/}" "${libraries[@]/#/$pristine/}" "$root/usr/bin/zanthora-release"; do
    grep -q ', stripped' <<<"$(file "$binary")" || fail "${binary##*/} is not stripped: $(file "$binary")"
done

# --- the debug package: a debug file for every packaged binary, found by its build id (package-crash-test.sh
# checks that a crash report of the packaged quorrel names functions with it in place)
dbgroot=$work/dbgsym
dpkg-deb -x "$dbgsym" "$dbgroot"
for binary in "${programs[@]/#/$pristine/}" "${libraries[@]/#/$pristine/}" "$root/usr/bin/zanthora-release"; do
    id=$(readelf -n "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
    [ -f "$dbgroot/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug file for ${binary##*/} (build id $id)"
done
# --- the operator's release tool runs from the PATH with the system's libraries alone
release_tool=$root/usr/bin/zanthora-release
expect_eq "run path of zanthora-release" "" "$(readelf -d "$release_tool" | grep -E 'R(UN)?PATH')"
grep -qE "not found|general" <<<"$(ldd "$release_tool")" && fail "zanthora-release needs more than the system: $(ldd "$release_tool")"
expect_eq "zanthora-release --version" "zanthora-release $version" "$("$release_tool" --version)"

# --- the starter prepares a player's folder (from inside the temporary folder, so that a relative
# path taken by mistake stays in it)
cd "$work" || exit 1
start() { # start <env assignments...>: runs the unpacked starter without starting the launcher
    env "$@" ZANTHORA_PREPARE_ONLY=1 "$root/usr/games/zanthora"
}
check_folder() { # check_folder <folder>: complete, writable, quorrel a link to the packaged program
    local folder=$1 entry name
    if [ ! -d "$folder" ] || [ "$(stat -c %A "$folder" | cut -c3)" != w ]; then
        fail "$folder is not a writable folder"
    fi
    expect_eq "entries of $folder" "$(ls -A "$pristine")" "$(ls -A "$folder")"
    for entry in "$pristine"/*; do
        name=${entry##*/}
        if [ "$name" = quorrel ]; then
            [ -L "$folder/quorrel" ] || fail "quorrel is not a link"
            expect_eq "quorrel links to" "$pristine/quorrel" "$(readlink "$folder/quorrel")"
        else
            if [ ! -f "$folder/$name" ] || [ -L "$folder/$name" ]; then
                fail "$name is not a file of its own"
            fi
            cmp -s "$pristine/$name" "$folder/$name" || fail "$name differs from the packaged one"
            expect_eq "mode of the player's $name" "$(stat -c %a "$pristine/$name")" "$(stat -c %a "$folder/$name")"
        fi
    done
}

data_home=$work/data
expect_eq "folder printed" "$data_home/zanthora" "$(start XDG_DATA_HOME="$data_home")"
check_folder "$data_home/zanthora"

# A second start keeps what the player's folder holds (the launcher may have replaced files since).
db=$pristine/zanthora-db
"$db" set "$data_home/zanthora/cfgdata.s3db" info_app_version 1.0.7 || fail "setting the player's version"
echo "site's update" >"$data_home/zanthora/quorrel.update"
start XDG_DATA_HOME="$data_home" >/dev/null || fail "second start"
expect_eq "settings after a second start" "1.0.7" "$("$db" get "$data_home/zanthora/cfgdata.s3db" info_app_version)"
expect_eq "update file after a second start" "site's update" "$(cat "$data_home/zanthora/quorrel.update")"
expect_eq "files set aside after a second start" "" "$(ls "$data_home/zanthora" | grep broken)"

# Settings that cannot be read are kept beside, with their journal, under the time of the repair, and the
# packaged ones take their place; the player is told on standard error.
printf 'not a database' >"$work/garbage.s3db"
head -c 1500 "$pristine/cfgdata.s3db" >"$work/cut.s3db"
for broken in garbage cut; do
    player=$work/broken-$broken/zanthora
    mkdir -p "$player"
    cp "$work/$broken.s3db" "$player/cfgdata.s3db"
    echo "journal" >"$player/cfgdata.s3db-journal"
    said=$(start XDG_DATA_HOME="${player%/zanthora}" 2>&1 >/dev/null) || fail "start with $broken settings"
    cmp -s "$pristine/cfgdata.s3db" "$player/cfgdata.s3db" || fail "the $broken settings were not replaced"
    kept=$(cd "$player" && ls -d cfgdata.s3db.broken-*[0-9])
    [[ $kept =~ ^cfgdata\.s3db\.broken-[0-9]{8}-[0-9]{6}$ ]] || fail "$broken settings kept as '$kept'"
    cmp -s "$work/$broken.s3db" "$player/$kept" || fail "the kept $broken settings differ"
    expect_eq "the kept journal" "journal" "$(cat "$player/$kept-journal" 2>/dev/null)"
    [ ! -e "$player/cfgdata.s3db-journal" ] || fail "the old journal stayed beside the fresh settings"
    [[ $said == *"$player/cfgdata.s3db could not be read; kept it as $player/$kept"* ]] || fail "starter said '$said'"
done

# Settings that another program holds locked are not known to be broken: they stay.
player=$work/locked/zanthora
mkdir -p "$player"
cp "$pristine/cfgdata.s3db" "$player/"
(printf 'BEGIN EXCLUSIVE;\n.shell touch %s\n' "$work/locked.ready"; sleep 8) | sqlite3 "$player/cfgdata.s3db" &
holder=$!
for _ in $(seq 1 100); do [ -e "$work/locked.ready" ] && break; sleep 0.05; done
[ -e "$work/locked.ready" ] || fail "the settings could not be locked for the test"
start XDG_DATA_HOME="$work/locked" >/dev/null 2>&1 || fail "start with locked settings"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
cmp -s "$pristine/cfgdata.s3db" "$player/cfgdata.s3db" || fail "locked settings were replaced"
expect_eq "locked settings set aside" "" "$(ls "$player" | grep broken)"

# An interrupted first start (launcher and a library missing, half-made temporary entries left behind,
# one of them for an entry that arrived later) is completed and cleaned up.
player=$work/interrupted/zanthora
mkdir -p "$player"
cp "$pristine/cfgdata.s3db" "$pristine/resdata.s3db" "$pristine/updater" "$player/"
head -c 100 "$pristine/libnet.so" >"$player/.libnet.so.copying"
head -c 100 "$pristine/updater" >"$player/.updater.copying"
start XDG_DATA_HOME="$work/interrupted" >/dev/null || fail "start after an interrupted one"
check_folder "$player"

# Where the folder goes: XDG_DATA_HOME unset, empty or relative means ~/.local/share.
for setting in "-u XDG_DATA_HOME" "XDG_DATA_HOME=" "XDG_DATA_HOME=relative/data"; do
    home=$work/home-${#setting}
    # shellcheck disable=SC2086 # the setting is one or two words on purpose
    expect_eq "folder with $setting" "$home/.local/share/zanthora" "$(start $setting HOME="$home")"
done
expect_eq "folder without HOME" "$work/nohome/zanthora" "$(start -u HOME XDG_DATA_HOME="$work/nohome")"

# Two first starts at once both finish with one complete folder.
start XDG_DATA_HOME="$work/twice" >/dev/null &
start XDG_DATA_HOME="$work/twice" >/dev/null || fail "first of two starts at once"
wait $! || fail "second of two starts at once"
check_folder "$work/twice/zanthora"

# --help and --version answer and touch nothing: no player's folder appears.
answer() { # answer <option>: the starter with one option, set to prepare a folder if it went on
    XDG_DATA_HOME=$work/options ZANTHORA_PREPARE_ONLY=1 "$root/usr/games/zanthora" "$1"
}
help=$(answer --help) || fail "zanthora --help ends with a failure"
expect_eq "first line of zanthora --help" "Usage: zanthora [--help | --version]" "$(head -n 1 <<<"$help")"
expect_eq "zanthora --version" "zanthora $version" "$(answer --version)"
[ ! -e "$work/options" ] || fail "zanthora --help or --version made a player's folder"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package $(basename "$deb"): all checks passed"
