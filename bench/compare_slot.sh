#!/usr/bin/env bash
# CPU time of the slot decoder against `mpg123 -s` on a ten-minute MPEG-1 Layer II file
# (twolame) and a ten-minute MPEG-1 Layer III file (lame), and the ratio of the two.
# Usage: bench/compare_slot.sh [BUILD_DIR] [SECONDS]   (defaults: build, 600)
# Needs: sox, twolame, lame, mpg123, python3; the build's bin/bench_slot_decode.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-600}
bench="$build/bin/bench_slot_decode"
[ -x "$bench" ] || { echo "missing $bench (build target bench_slot_decode)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Music-like material: two tones over pink noise, 44.1 kHz stereo.
sox -n -r 44100 -c 2 -b 16 "$work/src.wav" synth "$seconds" pinknoise synth sine mix 440 \
    synth sine mix 1250 vol 0.5 2>/dev/null
twolame --quiet -b 192 "$work/src.wav" "$work/layer2.mp2"
lame --quiet -b 128 "$work/src.wav" "$work/layer3.mp3"

cpu_of_mpg123() {  # user + system seconds of one decode to nowhere
    /usr/bin/time -f "%U %S" -o "$work/t" mpg123 -q -s "$1" >/dev/null
    awk '{ printf "%.3f", $1 + $2 }' "$work/t"
}

cpu_of_slot() {  # CPU seconds per decode, as the benchmark measured it
    KARIVO_BENCH_FILE="$1" "$bench" --benchmark_format=json --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true 2>/dev/null |
        python3 -c 'import json,sys
d=json.load(sys.stdin)
b=[x for x in d["benchmarks"] if x.get("aggregate_name")=="median"][0]
scale={"ns":1e-9,"us":1e-6,"ms":1e-3,"s":1.0}[b["time_unit"]]
print("%.3f" % (b["cpu_time"]*scale))'
}

printf "%-28s %10s %10s %8s\n" "file (${seconds} s)" "slot s" "mpg123 s" "ratio"
for f in layer2.mp2 layer3.mp3; do
    ours=$(cpu_of_slot "$work/$f")
    # mpg123: the best of three runs, like the benchmark's median.
    best=""
    for _ in 1 2 3; do
        t=$(cpu_of_mpg123 "$work/$f")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    ratio=$(awk "BEGIN{ printf \"%.2f\", $ours / ($best > 0 ? $best : 0.001) }")
    printf "%-28s %10s %10s %8s\n" "$f" "$ours" "$best" "$ratio"
done
