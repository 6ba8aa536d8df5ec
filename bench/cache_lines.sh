#!/usr/bin/env bash
# The cache lines each attribute touches in set_active_theme, from valgrind's cache
# simulation (32 KiB L1 data cache, 2 MiB last level, 64-byte lines): the misses
# inside set_active_theme over four switches, per attribute and switch. Counted,
# not timed, so the figures repeat exactly.
#
#   bench/cache_lines.sh [build-dir]        (default: build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/bench}
cmake --preset bench >/dev/null
cmake --build --preset bench --target vantle_switch_driver >/dev/null
driver=$build/bench/vantle_switch_driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-14s %10s %14s %14s %14s\n' shape attributes instructions "L1 misses" "LL misses"
for shape in 0 1 2; do
    for attributes in 1000 10000 100000; do
        valgrind --tool=callgrind --cache-sim=yes --D1=32768,8,64 --LL=2097152,16,64 \
            --toggle-collect='Vantle::VController::set_active_theme*' \
            --callgrind-out-file="$work/out" "$driver" "$attributes" "$shape" 2>"$work/log"
        summary=$(callgrind_annotate --show=Ir,D1mr,D1mw,DLmr,DLmw "$work/out" | grep 'PROGRAM TOTALS')
        # callgrind_annotate writes "." for a count of zero.
        read -r ir d1r d1w dlr dlw <<<"$(echo "$summary" | sed 's/([^)]*)//g; s/,//g' |
            awk '{ for (i = 1; i <= 5; ++i) printf "%s ", ($i == "." ? 0 : $i) }')"
        per=$((attributes * 4))
        awk -v s="$shape" -v a="$attributes" -v ir="$ir" -v d1="$((d1r + d1w))" -v dl="$((dlr + dlw))" -v n="$per" \
            'BEGIN { printf "%-14s %10d %14.0f %14.2f %14.2f\n", (s == 2 ? "realistic, 10 files" : s ? "realistic" : "styles of ten"), a, ir / n, d1 / n, dl / n }'
    done
done
