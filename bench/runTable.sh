#!/bin/sh
# Prints the benchmark tables of bench/README.md: the median of 21 timed repetitions per case, in ms,
# then the shrinking sweeps (their own medians, read floors and ratios, printed by vistrel-bench).
# Usage: bench/runTable.sh [BUILD_DIR [12MP.jpg 12MP.png]]   (default: build/release; the decode rows
# only when the two files are given)
set -eu
dir=${1:-build/release}
bench=$dir/bench/vistrel-bench
library=$dir/bench/libraryDecode
repeat=21

median() {
    "$@" --repeat $repeat | sort -g | sed -n "$(( (repeat + 1) / 2 ))p"
}

echo "| picture | scale | view tl | view mid |"
echo "|---|---|---|---|"
for size in "1000 1000" "4000 3000" "10000 10000"; do
    for scale in 0.01 0.1 0.401878 0.5 1 2 10 1000 1e6 2.48832 7.3; do
        tl=$(median "$bench" redraw --synthetic $size --scale $scale --view tl --target view)
        mid=$(median "$bench" redraw --synthetic $size --scale $scale --view mid --target view)
        echo "| $(echo $size | tr ' ' 'x') | $scale | $tl | $mid |"
    done
done
echo
echo "| picture | scale | redraw, view tl | redraw, view mid |"
echo "|---|---|---|---|"
for size in "1000 1000" "4000 3000" "10000 10000"; do
    for scale in 0.01 0.1 0.5 1 2.48832 7.3 1000; do
        tl=$(median "$bench" redraw --synthetic $size --scale $scale --view tl --target redraw)
        mid=$(median "$bench" redraw --synthetic $size --scale $scale --view mid --target redraw)
        echo "| $(echo $size | tr ' ' 'x') | $scale | $tl | $mid |"
    done
done
echo
echo "drag step: $(median "$bench" drag) ms"
echo
# Shrinking: every zoom-out click (0.8^n) and the wheel's factors on 24 MP; the same range on 100 MP.
clicks=$(awk 'BEGIN { s = 1; for (n = 1; n <= 20; n++) { s *= 0.8; printf "%s%.6g", (n > 1 ? "," : ""), s } }')
"$bench" sweep --synthetic 6000 4000 --scales "$clicks,0.6,0.4,0.2,0.0625,0.01" --repeat $repeat
echo
"$bench" sweep --synthetic 10000 10000 --scales 0.8,0.512,0.328,0.21,0.168,0.1,0.0687,0.0625,0.05,0.01 --repeat $repeat
echo
# A camera's 20 MP (5472 x 3648): its sizes share few factors with the drawn ones at most clicks, so
# the target pixels' units are large and the shrink keeps a target row's outer rows apart.
"$bench" sweep --synthetic 5472 3648 --scales "$clicks,0.6,0.4,0.2,0.0625,0.01" --repeat $repeat
echo
# Camera sizes at the clicks above 0.3, where the cost per target pixel written dominates and their
# units are large (the integer, wide and split paths).
for size in "9504 6336" "8256 5504" "7952 5304" "6016 4016" "5184 3456" "4032 3024"; do
    "$bench" sweep --synthetic $size --scales 0.8,0.64,0.6,0.512,0.4096,0.32768 --repeat $repeat
    echo
done
# The same clicks for the other two draw modes: a Png whose every pixel is translucent (drawn from its
# blended copy, made on the first shrinking draw, timed on the sweep's second line) and an Icon with
# one pixel in four transparent.
for kind in png icon; do
    "$bench" sweep --synthetic 6000 4000 --scales "$clicks,0.6,0.4,0.2,0.0625,0.01" --repeat $repeat --kind $kind
    echo
done
# Peak memory of a process that loads the picture and draws it once at 0.01 (table included).
for size in "6000 4000" "10000 10000"; do
    if [ -x /usr/bin/time ]; then
        rss=$(/usr/bin/time -f %M "$bench" redraw --synthetic $size --scale 0.01 --view mid --target redraw \
            --repeat 1 2>&1 >/dev/null | tail -1)
        echo "peak RSS, $(echo $size | tr ' ' 'x') drawn at 0.01: $((rss / 1024)) MB"
    fi
done
if [ $# -ge 3 ]; then
    for file in "$2" "$3"; do
        echo "decode $(basename "$file"): vistrel-bench $(median "$bench" decode "$file") ms," \
            "libraryDecode $(median "$library" "$file") ms"
    done
fi
