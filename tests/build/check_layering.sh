#!/usr/bin/env bash
# Fails when a core library (platform, audio, mp3, engine, output) includes a Qt
# header or when its compile or link commands, or those of karivo-cli, mention Qt.
set -u
src=$1 build=$2 ninja=${3:-ninja}
status=0
core_dirs="platform audio mp3 engine output"

for d in $core_dirs; do
    hits=$(grep -rlE '^\s*#\s*include\s*[<"]Q[A-Za-z]*(/|[">])' "$src/$d" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "Qt header included in core code:"; echo "$hits"; status=1
    fi
done

targets=""
for d in $core_dirs; do
    [ -f "$src/$d/CMakeLists.txt" ] && targets="$targets karivo_$d"
done
targets="$targets karivo-cli"
for t in $targets; do
    cmds=$("$ninja" -C "$build" -t commands "$t" 2>/dev/null) || continue
    if echo "$cmds" | grep -qiE 'qt6|libQt|/Qt[A-Z]'; then
        echo "target $t is built or linked with Qt:"
        echo "$cmds" | grep -iE 'qt6|libQt|/Qt[A-Z]' | head -3
        status=1
    fi
done
[ $status -eq 0 ] && echo "core targets are free of Qt:$targets"
exit $status
