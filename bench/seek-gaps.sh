#!/usr/bin/env bash
# How long the message loop stands still while the user seeks: the longest gap between two turns of the loop
# over a series of seeks, frame steps and skips in a 4K movie, and over quick seeks in 10-minute raw MP3,
# AAC and AC-3 streams. The player's tests walk through the same series and check what is exact (the frame
# each seek shows, where the clock stands); they print the gaps without judging them, as the gaps depend on
# the machine and its load. This runs those tests a few times, alone, and prints the gaps of each run.
#
#   bench/seek-gaps.sh [--runs N] [--build DIR]
#
# Needs the release build (scripts/build.sh), xvfb-run and ffmpeg (scripts/install-deps.sh --tests).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
build=build
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done

program=$build/tests/ProcessingAVPlayerTest
[ -x "$program" ] || { echo "$program is not built (scripts/build.sh)" >&2; exit 2; }

echo "longest message-loop gap while seeking, in ms (load average $(cut -d' ' -f1-3 /proc/loadavg))"
for ((run = 1; run <= runs; run++)); do
  output=$(xvfb-run -a -s "-screen 0 1600x1200x24" "$program" \
    --gtest_filter='PlayerTest.SeeksNeverHoldUpTheInterface*:PlayerTest.SeeksInLongRawSoundFilesNeverHoldUpTheInterface')
  echo "run $run: $(grep -o '^[^:]*: longest message-loop gap [0-9.]* ms' <<< "$output" \
    | sed 's/: longest message-loop gap /: /' | paste -sd ',' | sed 's/,/, /g')"
done
