#!/usr/bin/env bash
# Installs what is missing, builds karivo and runs every test.
# With CI set, warnings are errors and a second build with the address and
# undefined-behaviour sanitizers (clang, with the fuzzers) runs the tests again.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

jobs=$(nproc)
werror=OFF
[ -n "${CI:-}" ] && werror=ON

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARIVO_WERROR=$werror >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

if [ -n "${CI:-}" ]; then
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DKARIVO_SANITIZE=ON -DKARIVO_GUI=OFF -DKARIVO_BENCH=OFF -DKARIVO_FUZZ=ON \
        -DKARIVO_WERROR=ON >/dev/null
    cmake --build build-asan -j "$jobs"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j "$jobs" --timeout 900)
fi
