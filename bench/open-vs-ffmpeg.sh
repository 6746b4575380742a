#!/usr/bin/env bash
# Opening a 10- and a 60-minute 1080p movie: how long until the waveform's file stands and until the
# analysis is done (SaveMedia --open-only, the application's own open without a window), beside the ffmpeg
# tool decoding the movie's sound alone (-vn -f null). The programs run in turns on the same pinned cores.
#
#   bench/open-vs-ffmpeg.sh [build-folder] [rounds]
#
# Environment: CORES (taskset list, default 2,3), WORK (folder for the movies, default
# $TMPDIR/tavlin-open-bench; made once and kept: the 60-minute movie is the 10-minute one six times over,
# copied without encoding).

set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=${1:-$here/../build}
rounds=${2:-3}
cores=${CORES:-2,3}
work=${WORK:-${TMPDIR:-/tmp}/tavlin-open-bench}
save_media="$build/bench/SaveMedia"
source "$here/timing.sh"

for tool in "$save_media" ffmpeg taskset; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

mkdir -p "$work"
movie10="$work/movie-10min-1080p.mp4"
movie60="$work/movie-60min-1080p.mp4"

if [[ ! -s "$movie10" ]]; then
    echo "making $movie10 (once)..."
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=600" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:sample_rate=48000:duration=600:seed=7" \
        -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*0.7*t))|0.2*sin(2*PI*330*t)*(0.5+0.5*sin(2*PI*0.9*t)):s=48000:d=600" \
        -filter_complex "[1:a]aformat=channel_layouts=stereo[n];[n][2:a]amix=inputs=2:normalize=0[a]" \
        -map 0:v -map "[a]" -c:v libx264 -preset ultrafast -crf 30 -c:a aac -b:a 192k "$movie10.partial.mp4"
    mv "$movie10.partial.mp4" "$movie10"
fi

if [[ ! -s "$movie60" ]]; then
    echo "making $movie60 (once)..."
    ffmpeg -nostdin -v error -y -stream_loop 5 -i "$movie10" -c copy "$movie60.partial.mp4"
    mv "$movie60.partial.mp4" "$movie60"
fi

for movie in "$movie10" "$movie60"; do
    waveform=() ready=() whole=() peer=()

    for ((round = 1; round <= rounds; ++round)); do
        # Alternating which goes first, so neither always meets a warm or a cold cache.
        if ((round % 2)); then
            whole+=("$(timed "$save_media" "$movie" "$work/unused.wav" --open-only)")
            waveform+=("$(awk '$1 == "to-waveform" { print $2 }' "$work/out.txt")")
            ready+=("$(awk '$1 == "to-ready" { print $2 }' "$work/out.txt")")
            peer+=("$(timed ffmpeg -nostdin -v error -i "$movie" -vn -f null -)")
        else
            peer+=("$(timed ffmpeg -nostdin -v error -i "$movie" -vn -f null -)")
            whole+=("$(timed "$save_media" "$movie" "$work/unused.wav" --open-only)")
            waveform+=("$(awk '$1 == "to-waveform" { print $2 }' "$work/out.txt")")
            ready+=("$(awk '$1 == "to-ready" { print $2 }' "$work/out.txt")")
        fi
    done

    echo "$(basename "$movie"), $rounds rounds on cores $cores:"
    report "  Tavlin: waveform's file stands" "${waveform[@]}"
    report "  Tavlin: analysis done (ready)" "${ready[@]}"
    report "  Tavlin: whole process (start to exit)" "${whole[@]}"
    report "  ffmpeg -vn -f null (decoding the sound)" "${peer[@]}"
    echo "  ratio ready / ffmpeg: $(ratio "${ready[*]}" "${peer[*]}")"
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
