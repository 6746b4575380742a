#!/usr/bin/env bash
# Installs the Debian packages Tavlin needs (Debian 12, as root).
#   install-deps.sh             what building and running the program needs
#   install-deps.sh --tests     that, and what the tests, benchmarks and CI's checks need too
set -euo pipefail

# Building and running the program.
packages=(
  build-essential cmake ninja-build pkg-config
  juce-modules-source
  libfftw3-dev libhwy-dev libsleef-dev
  libflac-dev libvorbis-dev libogg-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
  libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libxtst-dev
  libwebkit2gtk-4.0-dev libgtk-3-dev libcurl4-openssl-dev
  libpng-dev libjpeg-dev zlib1g-dev
  lame xdg-utils fonts-paratype
)

# The tests, the benchmarks and CI's checks: test frameworks, a virtual display with a window manager and
# screenshot tools, the tools that make test material (ffmpeg, espeak-ng, sox; alsa-utils for its recorded
# speech), the peers the benchmarks compare with, clang with its sanitizer runtimes and checkers, the
# compiler cache and a load generator.
test_packages=(
  git clang-format python3 ccache stress-ng
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ffmpeg xvfb xauth x11-apps x11-utils openbox xdotool imagemagick
  clang libclang-rt-14-dev clang-tidy
  espeak-ng sox libspeexdsp-dev alsa-utils
)

case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  "") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
