#!/usr/bin/env bash
# Installs every package karivo needs to build, run and test on Debian 12.
# Idempotent: when all packages are present it prints nothing and exits 0.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config qt6-base-dev libpulse-dev libmp3lame-dev libsoxr-dev
    fftw-dev nettle-dev libcurl4-openssl-dev libgtest-dev libgmock-dev libbenchmark-dev
    # run
    pulseaudio-utils fonts-wqy-microhei
    # tests
    pulseaudio mpg123 lame twolame sox ffmpeg xvfb clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
