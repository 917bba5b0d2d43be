#!/usr/bin/env bash
# CPU time (user + system) of `karivo-cli decode` against `mpg123 -s` on the same files,
# and the ratio (ours / mpg123; below 1.0 means faster than mpg123):
#   - a ten-minute 44.1 kHz 128 kbit/s stereo MPEG-1 file (both of our decoders: the
#     stream decoder Mp3Sd and the `auto` choice, which is the slot decoder for MPEG-1),
#   - a 22.05 kHz MPEG-2 file of the same length (Mp3Sd).
# Usage: bench/compare.sh [BUILD_DIR] [SECONDS]   (defaults: build, 600)
# Needs: sox, lame, mpg123; the build's bin/karivo-cli.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-600}
cli="$build/bin/karivo-cli"
[ -x "$cli" ] || { echo "missing $cli (build target karivo-cli)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Music-like material: two tones over pink noise, stereo.
sox -n -r 44100 -c 2 -b 16 "$work/src44.wav" synth "$seconds" pinknoise synth sine mix 440 \
    synth sine mix 1250 vol 0.5 2>/dev/null
sox "$work/src44.wav" -r 22050 "$work/src22.wav"
lame --quiet -b 128 "$work/src44.wav" "$work/mpeg1_44k_128k.mp3"
lame --quiet -b 64 "$work/src22.wav" "$work/mpeg2_22k_64k.mp3"

cpu_of() {  # best user + system seconds of three runs of a command
    local best="" t
    for _ in 1 2 3; do
        /usr/bin/time -f "%U %S" -o "$work/t" "$@" >/dev/null
        t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/t")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    echo "$best"
}

printf "%-24s %-9s %10s %10s %8s\n" "file (${seconds} s)" "decoder" "karivo s" "mpg123 s" "ratio"
for spec in "mpeg1_44k_128k.mp3 sd" "mpeg1_44k_128k.mp3 auto" "mpeg2_22k_64k.mp3 sd"; do
    set -- $spec
    ours=$(cpu_of "$cli" decode "$work/$1" - --decoder "$2")
    theirs=$(cpu_of mpg123 -q -s "$work/$1")
    ratio=$(awk "BEGIN{ printf \"%.2f\", $ours / ($theirs > 0 ? $theirs : 0.001) }")
    printf "%-24s %-9s %10s %10s %8s\n" "$1" "$2" "$ours" "$theirs" "$ratio"
done
