#!/usr/bin/env bash
# core_programs.sh - the programs that only read and write maps (fmpinfo,
# fmpbuild, fmpconvert) link the engine's core alone: no Allegro library is
# among what they load.
# Usage: core_programs.sh PROGRAM...
set -u
status=0
for p in "$@"; do
    libs=$(ldd "$p") || { echo "core_programs: ldd $p failed" >&2; exit 1; }
    if grep -qi 'alleg' <<<"$libs"; then
        echo "core_programs: $p loads Allegro:" >&2
        grep -i 'alleg' <<<"$libs" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "core_programs: $# programs, none loads Allegro"
exit $status
