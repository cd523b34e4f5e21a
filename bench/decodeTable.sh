#!/bin/sh
# Prints the decode rows of bench/README.md: for each FILE, the median milliseconds of
# `vistrel-bench decode` and of `libraryDecode` over ROUNDS rounds of 3 repetitions each, the two
# programs taking turns so that both see the same load, their ratio, and the peak resident memory
# of one run of each with a single repetition (its warm-up load included).
# Usage: bench/decodeTable.sh BUILD_DIR ROUNDS FILE...
set -eu
dir=$1
rounds=$2
shift 2
bench=$dir/bench/vistrel-bench
library=$dir/bench/libraryDecode
ours=$(mktemp)
theirs=$(mktemp)
trap 'rm -f "$ours" "$theirs"' EXIT

median() {
    sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

peakKiB() {
    /usr/bin/time -f %M "$@" --repeat 1 2>&1 >/dev/null | tail -n 1
}

echo "| file | vistrel-bench decode ms | library ms | ratio | peak MiB, ours / library |"
echo "|---|---|---|---|---|"
for file in "$@"; do
    : >"$ours"
    : >"$theirs"
    i=0
    while [ $i -lt "$rounds" ]; do
        "$bench" decode "$file" --repeat 3 >>"$ours"
        "$library" "$file" --repeat 3 >>"$theirs"
        i=$((i + 1))
    done
    a=$(median "$ours")
    b=$(median "$theirs")
    awk -v f="$(basename "$file")" -v a="$a" -v b="$b" -v pa="$(peakKiB "$bench" decode "$file")" \
        -v pb="$(peakKiB "$library" "$file")" \
        'BEGIN { printf "| %s | %.1f | %.1f | %.2f | %.1f / %.1f |\n", f, a, b, a / b, pa / 1024, pb / 1024 }'
done
