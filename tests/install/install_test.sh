#!/usr/bin/env bash
# install_test.sh - the engine as a user gets it: installed into a temporary
# prefix, the examples configured and built as a separate project that finds
# it with find_package, one example and the README's program built with
# pkg-config alone, every example run headless and its picture compared with
# the engine's own drawing of the same state; then the same for a shared
# engine (SONAME, only the interface exported), and add_subdirectory() from
# a tiny outside project.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
#   BUILD_DIR is a built tree of the engine (with example_check).
# Exit status: 0 pass, 1 fail.
set -uo pipefail

src=$(realpath "${1:?source folder}")
build=$(realpath "${2:?build folder}")
check="$build/example_check"
jobs=4

log() { echo "install_test: $*" >&2; }
fail() {
    log "FAIL: $*"
    exit 1
}
run() { # run CMD...: runs it with its output kept, shown on failure
    "$@" >"$tmp/last.log" 2>&1 || {
        tail -n 40 "$tmp/last.log" >&2
        fail "$*"
    }
}

tmp=$(mktemp -d /tmp/mapengine-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
[ -x "$check" ] || fail "no $check: build the engine with MAPENGINE_BUILD_EXAMPLES=ON first"

# The example runs: name, frames, extra arguments, extra arguments of the check.
examples=(scroll isometric parallax animation memory click)
frames_of() { case "$1" in isometric) echo 45 ;; animation) echo 23 ;; *) echo 3 ;; esac; }
# click: a click at the middle of cell (3, 5)'s diamond, the cell checked.
click_args=(--click 224,80)
click_cell=3,5

# runs_match EXAMPLES_DIR [EXE_DIR]: every example headless, compared.
runs_match() {
    local dir=$1 exes=${2:-$1} name n args cell
    for name in "${examples[@]}"; do
        n=$(frames_of "$name")
        args=() cell=()
        [ "$name" = click ] && args=("${click_args[@]}") cell=("$click_cell")
        [ -x "$exes/$name" ] || fail "no example program $exes/$name"
        run "$exes/$name" --frames "$n" --shot "$tmp/$name.png" "${args[@]}" "$dir/$name.fmp"
        "$check" "$name" "$dir/$name.fmp" "$tmp/$name.png" "$n" "${cell[@]}" >&2 ||
            fail "$name: its picture is not what the engine draws"
    done
}

# --- 1. install the static engine into a prefix
prefix="$tmp/prefix"
run cmake --install "$build" --prefix "$prefix"
for f in include/mapengine/mapengine.h include/mapengine/mapengine_core.h \
    include/mapengine/mapformat.h include/mapengine/mapengine_version.h lib/libmapengine.a \
    lib/libmapengine-core.a lib/cmake/mapengine/mapengineConfig.cmake lib/pkgconfig/mapengine.pc \
    lib/pkgconfig/mapengine-core.pc \
    bin/fmpinfo bin/fmprender bin/fmpbuild bin/fmpview bin/fmpconvert share/man/man1/fmpinfo.1.gz share/doc/mapengine/LICENSE \
    share/doc/mapengine/format.md include/mapengine/mapwriter.h; do
    [ -e "$prefix/$f" ] || fail "the install lacks $f"
done
[ -z "$(find "$prefix/include" -name internal.h -o -name module.h -o -name draw.h)" ] ||
    fail "a private header was installed"
version=$(sed -n 's/^project(fmapengine VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
for t in fmpinfo fmprender fmpbuild fmpview fmpconvert; do
    out=$("$prefix/bin/$t" --version) || fail "$t --version failed"
    [ "$out" = "$t (fmapengine) $version" ] || fail "$t --version says '$out', not version $version"
done
grep -q "#define MAPENGINE_VERSION_STRING \"$version\"" "$prefix/include/mapengine/mapengine_version.h" ||
    fail "the installed header does not carry version $version"
log "installed version $version into a temporary prefix"

# --- 2. the examples as a separate project, with find_package only
run cmake -S "$src/examples" -B "$tmp/examples" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
run cmake --build "$tmp/examples" -j"$jobs"
# Nothing of the engine's source or build tree on the examples' paths.
if grep -rlE "$src/(include|mapengine|tools)|$build" "$tmp/examples" --include=flags.make \
    --include=link.txt --include=CMakeCache.txt >/dev/null; then
    fail "the examples' build reaches into the engine's tree"
fi
runs_match "$tmp/examples"
log "every example built with find_package draws what the engine draws"

# --- 3. pkg-config alone: the C example, and the README's program
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
flags=$(pkg-config --cflags --libs mapengine loadpng) || fail "pkg-config knows no mapengine"
# Paths written for the prefix the install went to, with nothing to normalise.
[ "$(pkg-config --cflags mapengine-core | xargs)" = "-I$prefix/include/mapengine" ] ||
    fail "pkg-config mapengine-core gives '$(pkg-config --cflags mapengine-core)', not -I$prefix/include/mapengine"
mkdir -p "$tmp/pc"
# shellcheck disable=SC2086
run cc -std=c99 -Wall -Wextra -pedantic -Werror "$src/examples/scroll.c" -o "$tmp/pc/scroll" $flags
run "$tmp/pc/scroll" --frames 3 --shot "$tmp/pc-scroll.png" "$tmp/examples/scroll.fmp"
"$check" scroll "$tmp/examples/scroll.fmp" "$tmp/pc-scroll.png" 3 >&2 ||
    fail "scroll built with pkg-config draws wrongly"
# The program of the README's "Using the engine", cut from the README itself.
awk '/<!-- readme-example -->/ { on = 1; next } on && /^```c/ { inblock = 1; next }
     inblock && /^```/ { exit } inblock { print }' "$src/README.md" >"$tmp/pc/readme.c"
[ -s "$tmp/pc/readme.c" ] || fail "no example program found in README.md"
# shellcheck disable=SC2086
run cc -std=c99 -Wall -Wextra -pedantic -Werror "$tmp/pc/readme.c" -o "$tmp/pc/readme" $flags
log "the C example and the README's program build with pkg-config alone"
# The core alone: its flags bring no Allegro, and a C99 program on it runs.
core_flags=$(pkg-config --cflags --libs mapengine-core) || fail "pkg-config knows no mapengine-core"
! grep -qi alleg <<<"$core_flags" || fail "mapengine-core's flags bring Allegro: $core_flags"
# shellcheck disable=SC2086
run cc -std=c99 -Wall -Wextra -pedantic -Werror -I"$src/cmake/noallegro" "$src/tests/core_alone.c" \
    -o "$tmp/pc/core_alone" $core_flags
run "$tmp/pc/core_alone" "$tmp/examples/scroll.fmp"
log "a C99 program on the core alone builds with pkg-config mapengine-core and runs"
unset PKG_CONFIG_PATH

# --- 3b. find_package(mapengine COMPONENTS core): the core alone, in C
mkdir -p "$tmp/corepkg"
cat >"$tmp/corepkg/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(corepkg C)
find_package(mapengine CONFIG REQUIRED COMPONENTS core)
add_executable(core_alone "$src/tests/core_alone.c")
target_include_directories(core_alone BEFORE PRIVATE "$src/cmake/noallegro")
target_link_libraries(core_alone PRIVATE mapengine::core)
CMAKE
run cmake -S "$tmp/corepkg" -B "$tmp/corepkg/build" -DCMAKE_PREFIX_PATH="$prefix"
run cmake --build "$tmp/corepkg/build" -j"$jobs"
run "$tmp/corepkg/build/core_alone" "$tmp/examples/scroll.fmp"
log "find_package(mapengine COMPONENTS core) gives mapengine::core"

# --- 3c. SDL 2: the sdl2 component, with find_package and with pkg-config, in
# C and in C++; the SDL 2 examples built with the examples above draw the
# Allegro 4 examples' pictures.
if [ -f "$build/sdl2_shots_equal" ]; then
    for f in include/mapengine/mapengine_sdl2.h lib/libmapengine-sdl2.a lib/pkgconfig/mapengine-sdl2.pc; do
        [ -e "$prefix/$f" ] || fail "the install lacks $f"
    done
    sdl2_same() { # sdl2_same NAME FRAMES EXE: the SDL 2 program against the Allegro 4 example
        run "$tmp/examples/$1" --frames "$2" --shot "$tmp/a4-$1.png" "$tmp/examples/$1.fmp"
        run "$3" --frames "$2" --shot "$tmp/sdl2-$1.png" "$tmp/examples/$1.fmp"
        "$build/sdl2_shots_equal" "$tmp/a4-$1.png" "$tmp/sdl2-$1.png" ||
            fail "$3 does not draw what the Allegro 4 $1 draws"
    }
    [ -x "$tmp/examples/sdl2/game" ] || fail "the examples' build made no SDL 2 game"
    sdl2_same scroll 3 "$tmp/examples/sdl2/scroll"
    sdl2_same isometric 45 "$tmp/examples/sdl2/isometric"
    log "the SDL 2 examples built with find_package draw the Allegro 4 examples' pictures"

    # pkg-config alone: the C example and the README's SDL 2 program in C, the
    # isometric example in C++.
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    sdl2_flags=$(pkg-config --cflags --libs mapengine-sdl2) || fail "pkg-config knows no mapengine-sdl2"
    mkdir -p "$tmp/pcsdl2"
    # shellcheck disable=SC2086
    run cc -std=c99 -Wall -Wextra -pedantic -Werror "$src/examples/sdl2/scroll.c" \
        -o "$tmp/pcsdl2/scroll" $sdl2_flags
    # shellcheck disable=SC2086
    run c++ -std=c++17 -Wall -Wextra -Werror "$src/examples/sdl2/isometric.cpp" \
        -o "$tmp/pcsdl2/isometric" $sdl2_flags
    sdl2_same scroll 3 "$tmp/pcsdl2/scroll"
    sdl2_same isometric 45 "$tmp/pcsdl2/isometric"
    awk '/<!-- readme-example-sdl2 -->/ { on = 1; next } on && /^```c/ { inblock = 1; next }
         inblock && /^```/ { exit } inblock { print }' "$src/README.md" >"$tmp/pcsdl2/readme.c"
    [ -s "$tmp/pcsdl2/readme.c" ] || fail "no SDL 2 program found in README.md"
    # shellcheck disable=SC2086
    run cc -std=c99 -Wall -Wextra -pedantic -Werror "$tmp/pcsdl2/readme.c" -o "$tmp/pcsdl2/readme" $sdl2_flags
    unset PKG_CONFIG_PATH
    log "the SDL 2 examples in C and C++ and the README's SDL 2 program build with pkg-config mapengine-sdl2"

    # find_package(mapengine COMPONENTS sdl2) alone, a program in C and one in C++.
    mkdir -p "$tmp/sdl2pkg"
    cp "$tmp/pcsdl2/readme.c" "$tmp/sdl2pkg/readme.c"
    cat >"$tmp/sdl2pkg/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(sdl2pkg C CXX)
find_package(mapengine CONFIG REQUIRED COMPONENTS sdl2)
add_executable(readme readme.c)
set_target_properties(readme PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(readme PRIVATE mapengine::sdl2)
add_executable(isometric "$src/examples/sdl2/isometric.cpp")
set_target_properties(isometric PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON)
target_link_libraries(isometric PRIVATE mapengine::sdl2)
CMAKE
    run cmake -S "$tmp/sdl2pkg" -B "$tmp/sdl2pkg/build" -DCMAKE_PREFIX_PATH="$prefix"
    run cmake --build "$tmp/sdl2pkg/build" -j"$jobs"
    [ -x "$tmp/sdl2pkg/build/readme" ] || fail "find_package(COMPONENTS sdl2) built no C program"
    sdl2_same isometric 45 "$tmp/sdl2pkg/build/isometric"
    log "find_package(mapengine COMPONENTS sdl2) gives mapengine::sdl2, in C and in C++"
fi

# --- 3d. the Allegro 5 module (when built): its files, its examples built
# with find_package above, consumers in C and C++ with pkg-config and with
# find_package(mapengine COMPONENTS allegro5), no Allegro 4 header reached
if [ -e "$prefix/lib/libmapengine-allegro5.a" ]; then
    for f in include/mapengine/mapengine_allegro5.h lib/pkgconfig/mapengine-allegro5.pc; do
        [ -e "$prefix/$f" ] || fail "the install lacks $f"
    done
    a5shot() { # NAME PROGRAM FRAMES: PROGRAM's shot equals the Allegro 4 example's
        run "$2" --frames "$3" --shot "$tmp/a5-$1.png" "$tmp/examples/$1.fmp"
        run "$tmp/examples/$1" --frames "$3" --shot "$tmp/a4-$1.png" "$tmp/examples/$1.fmp"
        "$build/shot_compare" "$tmp/a4-$1.png" "$tmp/a5-$1.png" ||
            fail "$2 does not draw what the Allegro 4 example draws"
    }
    a5shot scroll "$tmp/examples/allegro5/scroll" 3
    a5shot isometric "$tmp/examples/allegro5/isometric" 45
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    a5flags=$(pkg-config --cflags --libs mapengine-allegro5 allegro_image-5) ||
        fail "pkg-config knows no mapengine-allegro5"
    mkdir -p "$tmp/a5pc"
    # shellcheck disable=SC2086
    run cc -std=c99 -Wall -Wextra -pedantic -Werror -I"$src/cmake/noallegro" \
        "$src/examples/allegro5/scroll.c" -o "$tmp/a5pc/scroll" $a5flags
    # shellcheck disable=SC2086
    run c++ -std=c++17 -Wall -Wextra -Werror -I"$src/cmake/noallegro" \
        "$src/examples/allegro5/isometric.cpp" -o "$tmp/a5pc/isometric" $a5flags
    a5shot scroll "$tmp/a5pc/scroll" 3
    a5shot isometric "$tmp/a5pc/isometric" 45
    unset PKG_CONFIG_PATH
    # The README's Allegro 5 program, cut from the README, in C; and in C++.
    mkdir -p "$tmp/a5pkg"
    awk '/<!-- readme-example-allegro5 -->/ { on = 1; next } on && /^```c/ { inblock = 1; next }
         inblock && /^```/ { exit } inblock { print }' "$src/README.md" >"$tmp/a5pkg/readme.c"
    [ -s "$tmp/a5pkg/readme.c" ] || fail "no Allegro 5 program found in README.md"
    cp "$tmp/a5pkg/readme.c" "$tmp/a5pkg/readme.cpp"
    cat >"$tmp/a5pkg/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(a5pkg C CXX)
find_package(mapengine CONFIG REQUIRED COMPONENTS allegro5)
foreach(f readme.c readme.cpp)
  string(REPLACE "." "_" t \${f})
  add_executable(\${t} \${f})
  target_compile_options(\${t} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(\${t} BEFORE PRIVATE "$src/cmake/noallegro")
  target_link_libraries(\${t} PRIVATE mapengine::allegro5)
endforeach()
set_target_properties(readme_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
CMAKE
    run cmake -S "$tmp/a5pkg" -B "$tmp/a5pkg/build" -DCMAKE_PREFIX_PATH="$prefix"
    run cmake --build "$tmp/a5pkg/build" -j"$jobs"
    log "the Allegro 5 module: its examples and the README's program build with find_package and pkg-config, in C and C++"
fi

# --- 4. a shared engine: versioned SONAME, only the interface exported
shared="$tmp/shared-build"
run cmake -S "$src" -B "$shared" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DMAPENGINE_BUILD_TESTS=OFF -DMAPENGINE_BUILD_GAME=OFF -DMAPENGINE_BUILD_BENCH=OFF \
    -DMAPENGINE_BUILD_FUZZ=OFF -DMAPENGINE_BUILD_EXAMPLES=OFF
run cmake --build "$shared" -j"$jobs"
run cmake --install "$shared" --prefix "$tmp/shared"
so=$(ls "$tmp/shared"/lib/libmapengine.so.* 2>/dev/null | head -n 1)
coreso=$(ls "$tmp/shared"/lib/libmapengine-core.so.* 2>/dev/null | head -n 1)
[ -n "$so" ] && [ -n "$coreso" ] || fail "no shared libraries installed"
coresoname=$(readelf -d "$coreso" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$coresoname" = "libmapengine-core.so.${version%%.*}" ] || fail "the core's SONAME is '$coresoname'"
# The core: its interface, and the internals (me_*) its sibling modules use.
others=$(nm -D -C --defined-only "$coreso" | awk '{ print $3 }' | grep -vE '^(Map|map|me_)' || true)
[ -z "$others" ] || fail "the shared core exports more than it should: $(echo $others | head -c 300)"
coresyms=$(nm -D --defined-only "$coreso")
grep -q ' T MapReadImage$' <<<"$coresyms" || fail "the core does not export MapReadImage"
soname=$(readelf -d "$so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = "libmapengine.so.${version%%.*}" ] || fail "SONAME is '$soname'"
others=$(nm -D --defined-only "$so" | awk '{ print $3 }' | grep -vE '^(Map|map|abmTiles$)' || true)
[ -z "$others" ] || fail "the shared engine exports more than its interface: $(echo $others | head -c 300)"
grep -q ' T MapLoad$' <<<"$(nm -D --defined-only "$so")" || fail "the shared engine does not export MapLoad"
# The Allegro 5 module's shared library, when built: only its interface.
a5so=$(ls "$tmp/shared"/lib/libmapengine-allegro5.so.* 2>/dev/null | head -n 1)
if [ -n "$a5so" ]; then
    others=$(nm -D --defined-only "$a5so" | awk '{ print $3 }' | grep -vE '^MapA5' || true)
    [ -z "$others" ] || fail "the shared Allegro 5 module exports more than its interface: $(echo $others | head -c 300)"
fi
run cmake -S "$src/examples" -B "$tmp/shared-examples" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$tmp/shared"
run cmake --build "$tmp/shared-examples" -j"$jobs"
LD_LIBRARY_PATH="$tmp/shared/lib" runs_match "$tmp/shared-examples"
# SDL 2: the shared SDL 2 module exports only its interface.
sdl2so=$(ls "$tmp/shared"/lib/libmapengine-sdl2.so.* 2>/dev/null | head -n 1)
if [ -n "$sdl2so" ]; then
    others=$(nm -D --defined-only "$sdl2so" | awk '{ print $3 }' | grep -vE '^MapSDL' || true)
    [ -z "$others" ] || fail "the shared SDL 2 module exports more than its interface: $(echo $others | head -c 300)"
    grep -q ' T MapSDLDrawBG$' <<<"$(nm -D --defined-only "$sdl2so")" || fail "the shared SDL 2 module does not export MapSDLDrawBG"
fi
log "the shared engine ($soname) exports only its interface, and the examples work with it"

# --- 5. add_subdirectory() from an outside project: the engine alone
mkdir -p "$tmp/outside"
cat >"$tmp/outside/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(outside C)
add_subdirectory("$src" engine)
add_executable(outside main.c)
target_link_libraries(outside PRIVATE mapengine::mapengine)
foreach(t fmpinfo game test_load mapbench fuzz_replay_decode16 scroll)
  if(TARGET \${t})
    message(FATAL_ERROR "add_subdirectory() built \${t}")
  endif()
endforeach()
CMAKE
cat >"$tmp/outside/main.c" <<'C'
#include <stdio.h>
#include "mapengine.h"
int main(void) {
    printf("%s %d\n", MAPENGINE_VERSION_STRING, mapwidth);
    return 0;
}
C
run cmake -S "$tmp/outside" -B "$tmp/outside/build"
run cmake --build "$tmp/outside/build" -j"$jobs"
out=$("$tmp/outside/build/outside") || fail "the outside program failed"
[ "$out" = "$version 0" ] || fail "the outside program printed '$out'"
log "add_subdirectory() gives mapengine::mapengine and nothing else"
log "pass"
