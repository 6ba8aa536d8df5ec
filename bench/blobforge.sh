#!/usr/bin/env bash
# Times blobforge against `xxd -i` on one file of 64 MiB of random bytes, best of
# three runs each (RUNS); every run writes a fresh output file. blobforge is built in
# Release first, in a build directory of its own.
#
#   bench/blobforge.sh [build-dir]        (default: build/blobforge-release)
#   RUNS=5 bench/blobforge.sh             (more runs on a busy machine)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build/blobforge-release}
runs=${RUNS:-3}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVANTLE_BUILD_TESTS=OFF -DVANTLE_BUILD_EXAMPLES=OFF -DVANTLE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target blobforge >/dev/null
blobforge=$(realpath "$build_dir/blobforge")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((64 * 1024 * 1024)) /dev/urandom >input.bin
printf '{"bench": ["input.bin"]}\n' >bench.json

blobforge_command="'$blobforge' bench.json blobforge.cpp >/dev/null"
xxd_command="xxd -i input.bin >xxd.c"

# Prints the shortest wall-clock time of `runs` runs of a shell command writing the
# file `output`, in seconds. Each run writes a new file, as a clean build does.
best_time() {
    local best="" start end
    for ((run = 0; run < runs; run++)); do
        rm -f "$2"
        start=$(date +%s.%N)
        eval "$1"
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" \
            'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.3f", b }')
    done
    echo "$best"
}

if command -v hyperfine >/dev/null; then
    hyperfine --runs "$runs" --prepare "rm -f blobforge.cpp xxd.c" --export-json times.json \
        "$blobforge_command" "$xxd_command" >&2
    mins=$(grep -o '"min": *[0-9.e+-]*' times.json | sed 's/.*: *//')
    blobforge_time=$(printf '%.3f' "$(sed -n 1p <<<"$mins")")
    xxd_time=$(printf '%.3f' "$(sed -n 2p <<<"$mins")")
else
    blobforge_time=$(best_time "$blobforge_command" blobforge.cpp)
    xxd_time=$(best_time "$xxd_command" xxd.c)
fi

# The size of an output that is still there (hyperfine cleans before each command).
written() {
    if [ -f "$1" ]; then
        echo "  ($(stat -c %s "$1") bytes written)"
    fi
}

echo "input:     64 MiB of random bytes, best of $runs runs"
echo "blobforge: ${blobforge_time} s$(written blobforge.cpp)"
echo "xxd -i:    ${xxd_time} s$(written xxd.c)"
awk -v b="$blobforge_time" -v x="$xxd_time" 'BEGIN { printf "ratio:     %.1fx faster than xxd -i\n", x / b }'
