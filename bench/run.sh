#!/usr/bin/env bash
# Runs every benchmark family in a process of its own, as bench/README.md reports
# them: the memory counts one case per process (each counts one load into a fresh
# heap), the first load alone in its process, the ratios from
# their interleaved repetitions (medians, with min and max).
#
#   bench/run.sh [vantle_bench]        (default: build/bench/bench/vantle_bench)
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:-build/bench/bench/vantle_bench}
if [ ! -x "$bench" ]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench --target vantle_bench >/dev/null
fi

run() {
    "$bench" --benchmark_filter="$1" 2>/dev/null | grep -E "^$2" || true
}

for case in 0/1000 0/100000 1/1000 1/100000; do
    run "memory_per_attribute/$case/" memory_per_attribute
done
run memory_realistic_load memory_realistic_load
run include_first_load include_first_load
run include_vs_parse 'include_vs_parse.*(median|min|max) '
run switch_scaling 'switch_scaling.*(median|min|max) '
run switch_wide 'switch_wide.*(median|min|max) '
run switch_reloaded 'switch_reloaded.*(median|min|max) '
run 'destroy_active_theme|as_|find_style|theme_save' '(destroy|as_|find|theme)'
run lookup_include_waiting lookup_include_waiting
run 'lookup_(add_then_find|find|namesakes)' lookup_
run lookup_switch lookup_switch
# Each chain case in a process of its own: a tree built from the blocks an earlier
# tree gave back lies in the order they were freed, not in the order it is walked.
for family in chain_first_switch chain_switch; do
    for order in 0 1 2; do
        for links in 1000 10000 100000; do
            for one_chain in 0 1; do
                run "$family/$order/$links/$one_chain/" "$family"
            done
        done
    done
done
run 'deep_refusal|deep_later_include' deep_
