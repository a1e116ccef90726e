#!/usr/bin/env bash
# deb_test.sh - the Debian package: built by CPack from the build folder,
# checked for its files and declared dependencies, installed with apt-get
# into this machine, used (an example built with find_package and one with
# pkg-config, against the installed files only, and run headless), and
# removed again. Installing needs root: otherwise the package is only built
# and checked, and the test is skipped with a message.
#
# Usage: deb_test.sh SOURCE_DIR BUILD_DIR
# Exit status: 0 pass, 1 fail, 77 skipped (not root, or a mapengine package
# installed already).
set -uo pipefail

src=$(realpath "${1:?source folder}")
build=$(realpath "${2:?build folder}")
check="$build/example_check"

log() { echo "deb_test: $*" >&2; }
fail() {
    log "FAIL: $*"
    exit 1
}
run() {
    "$@" >"$tmp/last.log" 2>&1 || {
        tail -n 40 "$tmp/last.log" >&2
        fail "$*"
    }
}

tmp=$(mktemp -d /tmp/mapengine-deb-XXXXXX)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        apt-get remove -y -qq -o DPkg::Lock::Timeout=600 mapengine >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

run cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake"
deb=$(ls "$tmp"/pkg/mapengine_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no mapengine_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for d in liballegro4.4 liballegro4-dev libloadpng4.4 libloadpng4-dev libpugixml1v5 libzstd1; do
    grep -qw -- "$d" <<<"$depends" || fail "the package does not depend on $d (Depends: $depends)"
done
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/include/mapengine/mapengine.h ./usr/include/mapengine/mapengine_core.h \
    ./usr/include/mapengine/mapengine_version.h ./usr/lib/libmapengine.a ./usr/lib/libmapengine-core.a \
    ./usr/lib/cmake/mapengine/mapengineConfig.cmake ./usr/lib/pkgconfig/mapengine.pc \
    ./usr/lib/pkgconfig/mapengine-core.pc \
    ./usr/bin/fmpinfo ./usr/bin/fmprender ./usr/bin/fmpbuild ./usr/bin/fmpview ./usr/bin/fmpconvert \
    ./usr/share/man/man1/fmpinfo.1.gz; do
    grep -qxF -- "$f" <<<"$contents" || fail "the package lacks $f"
done
log "built $(basename "$deb"): Depends: $depends"

if [ "$(id -u)" -ne 0 ]; then
    log "SKIP: not root, so the package is not installed, used and removed"
    exit 77
fi

# One install at a time on this machine.
exec 9>/tmp/mapengine-deb-test.lock
flock -w 900 9 || fail "another run holds /tmp/mapengine-deb-test.lock"
# A package of ours installed by hand stays as it is: the test would have to
# replace it and then remove it.
if dpkg-query -W -f='${Status}' mapengine 2>/dev/null | grep -q 'install ok installed'; then
    log "SKIP: a mapengine package is installed on this machine already; the built package was"
    log "checked but is not installed over it (apt-get remove mapengine to run this part)"
    exit 77
fi
export DEBIAN_FRONTEND=noninteractive
installed=1
run apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$deb"
[ -f /usr/include/mapengine/mapengine.h ] || fail "apt-get installed no /usr/include/mapengine/mapengine.h"

# find_package with nothing of ours on the paths: the system's own.
run cmake -S "$src/examples" -B "$tmp/examples" -DCMAKE_BUILD_TYPE=Release
run cmake --build "$tmp/examples" -j4 --target scroll example_maps
if grep -rlE "$src/(include|mapengine|tools)|$build" "$tmp/examples" --include=flags.make \
    --include=link.txt --include=CMakeCache.txt >/dev/null; then
    fail "the example's build reaches into the engine's tree"
fi
run "$tmp/examples/scroll" --frames 3 --shot "$tmp/scroll.png" "$tmp/examples/scroll.fmp"
"$check" scroll "$tmp/examples/scroll.fmp" "$tmp/scroll.png" 3 >&2 || fail "the installed scroll draws wrongly"
# pkg-config from its default path.
flags=$(env -u PKG_CONFIG_PATH pkg-config --cflags --libs mapengine loadpng) || fail "pkg-config finds no mapengine"
# shellcheck disable=SC2086
run cc -std=c99 -Wall -Wextra -pedantic -Werror "$src/examples/scroll.c" -o "$tmp/scroll-pc" $flags
run "$tmp/scroll-pc" --frames 3 --shot "$tmp/scroll-pc.png" "$tmp/examples/scroll.fmp"
"$check" scroll "$tmp/examples/scroll.fmp" "$tmp/scroll-pc.png" 3 >&2 || fail "scroll built with pkg-config draws wrongly"
/usr/bin/fmpinfo "$tmp/examples/scroll.fmp" >/dev/null || fail "the installed fmpinfo refuses the scroll map"
man -w fmpinfo >/dev/null 2>&1 || [ -f /usr/share/man/man1/fmpinfo.1.gz ] || fail "no manual page of fmpinfo"
log "installed with apt-get; an example built with find_package and one with pkg-config run"

run apt-get remove -y -qq -o DPkg::Lock::Timeout=600 mapengine
installed=0
for f in /usr/include/mapengine/mapengine.h /usr/lib/libmapengine-core.a /usr/lib/libmapengine.a /usr/bin/fmpinfo /usr/lib/pkgconfig/mapengine.pc; do
    [ ! -e "$f" ] || fail "$f is left after the package's removal"
done
log "removed again; pass"
