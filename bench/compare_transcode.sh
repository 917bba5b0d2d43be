#!/usr/bin/env bash
# CPU time (user + system) of `karivo-cli transcode --fast` against
# `ffmpeg -i in.mp3 -b:a 128k out.mp3` on the same ten-minute 44.1 kHz stereo MP3,
# and their ratio (ours / ffmpeg; below 1.0 means less CPU than ffmpeg). Both decode
# the MP3 and encode it again at 128 kbit/s CBR (ours through libencova, i.e. LAME).
# Usage: bench/compare_transcode.sh [BUILD_DIR] [SECONDS]   (defaults: build, 600)
# Needs: sox, lame, ffmpeg; the build's bin/karivo-cli and bin/libencova.so.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-600}
cli="$build/bin/karivo-cli"
[ -x "$cli" ] || { echo "missing $cli (build targets karivo-cli encova)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Music-like material: two tones over pink noise, stereo.
sox -n -r 44100 -c 2 -b 16 "$work/src.wav" synth "$seconds" pinknoise synth sine mix 440 \
    synth sine mix 1250 vol 0.5 2>/dev/null
lame --quiet -b 128 "$work/src.wav" "$work/in.mp3"

# karivo-cli reads its settings from KARIVO_HOME: MP3 output, 44100 Hz stereo, CBR 128.
home="$work/home"
mkdir -p "$home/out"
cat > "$home/orvandi.ini" <<INI
[VarnoMP3录音混音器]
录音混音MP3编码类型=0
录音混音MP3恒定速率=128
录音混音MP3音频模式=0
INI

cpu_of() {  # best user + system seconds of three runs of a command
    local best="" t
    for _ in 1 2 3; do
        /usr/bin/time -f "%U %S" -o "$work/t" "$@" >/dev/null 2>&1
        t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/t")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    echo "$best"
}

ours=$(cpu_of "$cli" --home "$home" --audio virtual transcode "$work/in.mp3" --type mp3 --fast)
theirs=$(cpu_of ffmpeg -nostdin -v error -y -i "$work/in.mp3" -b:a 128k "$work/ffmpeg.mp3")
ratio=$(awk "BEGIN{ printf \"%.2f\", $ours / ($theirs > 0 ? $theirs : 0.001) }")
printf "%-34s %10s %10s %8s\n" "transcode ${seconds} s, 128 kbit/s" "karivo s" "ffmpeg s" "ratio"
printf "%-34s %10s %10s %8s\n" "44100 Hz stereo MP3 -> MP3" "$ours" "$theirs" "$ratio"
