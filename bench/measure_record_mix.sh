#!/usr/bin/env bash
# CPU share of one core that a record-mix takes at real pace: 44100 Hz stereo, MP3
# output, vocal cut and effects on, on the virtual audio device (which plays and
# captures at the pace of the clock), with a tone as the microphone. Prints the
# process's user + system seconds over the wall-clock seconds.
# Usage: bench/measure_record_mix.sh [BUILD_DIR] [SECONDS]   (defaults: build, 30)
# Needs: sox, lame; the build's bin/karivo-cli, bin/libencova.so and bin/libfonwell.so.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-30}
cli="$build/bin/karivo-cli"
[ -x "$cli" ] || { echo "missing $cli (build targets karivo-cli encova fonwell)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/src.wav" synth "$seconds" pinknoise synth sine mix 440 \
    synth sine mix 1250 vol 0.5 2>/dev/null
lame --quiet -b 128 "$work/src.wav" "$work/song.mp3"
sox -n -r 44100 -c 2 -b 16 "$work/mic.wav" synth 3 sine 300 vol 0.3 2>/dev/null
home="$work/home"
mkdir -p "$home"

QT_QPA_PLATFORM=offscreen /usr/bin/time -f "%U %S %e" -o "$work/t" \
    "$cli" --home "$home" --audio virtual --speed 1 --input "$work/mic.wav" \
    record-mix "$work/song.mp3" --type mp3 --vocal-cut 200,6 --effects >/dev/null
awk -v s="$seconds" '{ printf "record-mix %s s at real pace: cpu %.2f s over %.2f s = %.1f %% of a core\n",
    s, $1 + $2, $3, 100 * ($1 + $2) / $3 }' "$work/t"
