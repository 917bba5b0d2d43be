#!/usr/bin/env bash
# Installs what is missing, builds karivo and starts it.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "no display found: running the terminal demo instead (build/bin/karivo-cli demo)"
    exec build/bin/karivo-cli --audio virtual demo
fi
if [ -z "${KARIVO_AUDIO:-}" ] && ! pactl info >/dev/null 2>&1; then
    echo "no sound server answers: starting on the virtual audio device"
    export KARIVO_AUDIO=virtual
fi
exec build/bin/karivo "$@"
