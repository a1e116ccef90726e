#!/usr/bin/env bash
# deb_test.sh - the Debian packages as a user gets them: built by
# scripts/debs, checked by lintian (no error) and for what Debian asks of
# them (SONAMEs matching the runtime packages' names, stripped programs and
# libraries, a copyright file with the zlib licence and a changelog in every
# package, compressed manual pages), installed with apt-get into this
# machine, used (a C and a C++ consumer of each component built with
# find_package and with pkg-config against the installed files alone, the
# tools run, each manual page shown by man), and purged again, leaving none
# of their files behind.
#
# Installing needs root, and a machine without a package of ours installed
# already: otherwise the packages are built and checked only, and the test
# is skipped with the reason.
#
# Usage: deb_test.sh SOURCE_DIR BUILD_DIR
# Exit status: 0 pass, 1 fail, 77 skipped (the install part could not run).
set -uo pipefail

src=$(realpath "${1:?source folder}")
build=$(realpath "${2:?build folder}")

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

packages=(libmapengine-core1 libmapengine1 libmapengine-sdl2-1 libmapengine-allegro5-1
    libmapengine-dev mapengine-tools)
tmp=$(mktemp -d /tmp/mapengine-deb-XXXXXX)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        apt-get purge -y -qq -o DPkg::Lock::Timeout=600 "${packages[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# --- 1. Built, and checked as Debian checks packages.
run "$src/scripts/debs" "$tmp/debs"
debs=()
for p in "${packages[@]}"; do
    deb=$(ls "$tmp"/debs/"${p}"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "scripts/debs made no package $p"
    debs+=("$deb")
done
lintian --tag-display-limit 0 "${debs[@]}" >"$tmp/lintian.log" 2>&1
if grep -q '^E: ' "$tmp/lintian.log"; then
    grep '^E: ' "$tmp/lintian.log" >&2
    fail "lintian reports errors"
fi
log "lintian: no error ($(grep -c '^W: ' "$tmp/lintian.log") warnings)"

version=$(sed -n 's/^project(fmapengine VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
for deb in "${debs[@]}"; do
    name=$(dpkg-deb -f "$deb" Package)
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name is not version $version"
    rm -rf "$tmp/x" && mkdir "$tmp/x" && dpkg-deb -x "$deb" "$tmp/x"
    grep -q "License: Zlib" "$tmp/x/usr/share/doc/$name/copyright" 2>/dev/null ||
        fail "$name has no copyright file with the zlib licence"
    zcat "$tmp/x/usr/share/doc/$name/changelog.gz" 2>/dev/null | head -n 1 | grep -q "^mapengine ($version)" ||
        fail "$name has no changelog of version $version"
    while IFS= read -r f; do
        file -b "$f" | grep -q 'not stripped' && fail "$name: ${f#"$tmp"/x} is not stripped"
    done < <(find "$tmp/x" -type f \( -path '*/bin/*' -o -name '*.so.*' \))
    if [ -d "$tmp/x/usr/share/man" ]; then
        ! find "$tmp/x/usr/share/man" -type f ! -name '*.gz' | grep -q . ||
            fail "$name holds manual pages that are not compressed"
    fi
done
# Each runtime package holds its library, named after the SONAME.
for pair in libmapengine-core1:libmapengine-core.so.1 libmapengine1:libmapengine.so.1 \
    libmapengine-sdl2-1:libmapengine-sdl2.so.1 libmapengine-allegro5-1:libmapengine-allegro5.so.1; do
    p=${pair%%:*} so=${pair#*:}
    rm -rf "$tmp/x" && mkdir "$tmp/x" && dpkg-deb -x "$tmp"/debs/"${p}"_*.deb "$tmp/x"
    lib=$(find "$tmp/x" -name "${so}.*" -type f | head -n 1)
    [ -n "$lib" ] || fail "$p holds no $so"
    [ "$(readelf -d "$lib" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = "$so" ] || fail "$p: the SONAME is not $so"
    dpkg-deb -I "$tmp"/debs/"${p}"_*.deb shlibs >/dev/null 2>&1 || fail "$p has no shlibs file"
done
rm -rf "$tmp/x"
log "built: ${packages[*]}; SONAMEs, stripped files, copyright, changelogs, manual pages checked"

# --- 2. Installed, used and purged: root, and none of ours there already.
if [ "$(id -u)" -ne 0 ]; then
    log "SKIP: not root, so the packages are built and checked but not installed"
    exit 77
fi
exec 9>/tmp/mapengine-deb-test.lock
flock -w 900 9 || fail "another run holds /tmp/mapengine-deb-test.lock"
for p in "${packages[@]}" mapengine; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        log "SKIP: the package $p is installed on this machine already; the built packages were"
        log "checked but are not installed over it (apt-get purge $p to run this part)"
        exit 77
    fi
done
export DEBIAN_FRONTEND=noninteractive
installed=1
run apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${debs[@]}"
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" | grep -q 'install ok installed' || fail "apt-get did not install $p"
done

# The consumers, with nothing of this tree on their paths: the map writer's
# writes the map, the others draw it and print its first pixel.
want="200 100 50"
run cmake -S "$src/tests/install/consumers" -B "$tmp/consumers" -DCMAKE_BUILD_TYPE=Release
run cmake --build "$tmp/consumers" -j4
if grep -rlE "$src/(include|mapengine|tools)|$build" "$tmp/consumers" --include=flags.make \
    --include=link.txt --include=CMakeCache.txt >/dev/null; then
    fail "the consumers' build reaches into the engine's tree"
fi
map="$tmp/map.fmp"
run "$tmp/consumers/mapwriter_cpp" "$map"
for c in core allegro4 sdl2 allegro5; do
    for lang in c cpp; do
        got=$("$tmp/consumers/${c}_$lang" "$map" 2>&1) || fail "${c}_$lang (find_package): $got"
        [ "$got" = "$want" ] || fail "${c}_$lang (find_package) draws '$got', not '$want'"
    done
done
log "find_package(mapengine COMPONENTS core allegro4 sdl2 allegro5 mapwriter): C and C++ consumers draw the map"

mkdir -p "$tmp/pc"
pcflags() { env -u PKG_CONFIG_PATH pkg-config --cflags --libs "$@" || fail "pkg-config knows no $*"; }
for pair in core:mapengine-core allegro4:mapengine sdl2:mapengine-sdl2 allegro5:mapengine-allegro5; do
    c=${pair%%:*} pc=${pair#*:}
    flags=$(pcflags "$pc")
    case "$flags" in *"/.."*) fail "pkg-config $pc gives paths that are not normalised: $flags" ;; esac
    # shellcheck disable=SC2086
    run cc -std=c99 -Wall -Wextra -Werror "$src/tests/install/consumers/$c.c" -o "$tmp/pc/${c}_c" $flags
    # shellcheck disable=SC2086
    run c++ -std=c++17 -x c++ -Wall -Wextra -Werror "$src/tests/install/consumers/$c.c" -x none \
        -o "$tmp/pc/${c}_cpp" $flags
    for lang in c cpp; do
        got=$("$tmp/pc/${c}_$lang" "$map" 2>&1) || fail "${c}_$lang (pkg-config): $got"
        [ "$got" = "$want" ] || fail "${c}_$lang (pkg-config) draws '$got', not '$want'"
    done
done
log "pkg-config mapengine-core, mapengine, mapengine-sdl2, mapengine-allegro5: C and C++ consumers draw the map"

# The tools from /usr/bin, and their manual pages through man.
run /usr/bin/fmpinfo "$map"
run /usr/bin/fmprender "$map" -o "$tmp/render.png"
[ -s "$tmp/render.png" ] || fail "fmprender wrote no picture"
run /usr/bin/fmpconvert "$map" -o "$tmp/map.tmx"
run /usr/bin/fmpconvert "$tmp/map.tmx" -o "$tmp/back.fmp"
run /usr/bin/fmpinfo "$tmp/back.fmp"
run /usr/bin/fmpbuild --help
run /usr/bin/fmpview --help
for t in fmpinfo fmprender fmpbuild fmpview fmpconvert; do
    [ "$(man -w "$t" 2>/dev/null)" = "/usr/share/man/man1/$t.1.gz" ] || fail "man does not find the page of $t"
    # From the file man finds (man -l): a formatted copy man-db cached on an
    # earlier run is newer than the package's page, whose time is the
    # changelog's.
    page=$(MANWIDTH=80 MANPAGER=cat man -l "/usr/share/man/man1/$t.1.gz" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
        grep -q "^$section" <<<"$page" || fail "man $t shows no $section"
    done
done
log "the tools run from /usr/bin; man shows each page"

# --- 3. Purged: nothing of theirs is left.
for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '{ print substr($6, 2) }' |
    grep -v '/$' >"$tmp/files"
run apt-get purge -y -qq -o DPkg::Lock::Timeout=600 "${packages[@]}"
installed=0
for p in "${packages[@]}"; do
    ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || fail "$p is still installed"
done
while IFS= read -r f; do
    [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after the packages' removal"
done <"$tmp/files"
log "purged; no file of the packages is left; pass"
