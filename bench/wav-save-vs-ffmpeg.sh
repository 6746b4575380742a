#!/usr/bin/env bash
# Saving a 10-minute stereo 48 kHz WAV file as WAV with noise reduction: SaveMedia (the application's own
# open and save, without a window; the save step and the whole process) beside the ffmpeg tool denoising it
# with afftdn into 24-bit WAV. The two run in turns on the same pinned cores.
#
#   bench/wav-save-vs-ffmpeg.sh [build-folder] [rounds]
#
# Environment: CORES (taskset list, default 2,3), WORK (folder, default $TMPDIR/tavlin-wav-bench; the source
# is made once and kept).

set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=${1:-$here/../build}
rounds=${2:-3}
cores=${CORES:-2,3}
work=${WORK:-${TMPDIR:-/tmp}/tavlin-wav-bench}
save_media="$build/bench/SaveMedia"
source "$here/timing.sh"

for tool in "$save_media" ffmpeg taskset; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

mkdir -p "$work"
input="$work/speech-band-10min.wav"

if [[ ! -s "$input" ]]; then
    echo "making $input (once)..."
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:sample_rate=48000:duration=600:seed=7" \
        -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*0.7*t))*gt(t\,2)|0.2*sin(2*PI*330*t)*(0.5+0.5*sin(2*PI*0.9*t))*gt(t\,2):s=48000:d=600" \
        -filter_complex "[0:a]aformat=channel_layouts=stereo[n];[n][1:a]amix=inputs=2:normalize=0[a]" \
        -map "[a]" -c:a pcm_s16le "$input.partial.wav"
    mv "$input.partial.wav" "$input"
fi

save=() whole=() peer=()

tavlin_run() {
    whole+=("$(timed "$save_media" "$input" "$work/tavlin.wav" --format 5 --set 7=0.5 --set 3=0.5 --learn 0 1)")
    save+=("$(awk '$1 == "save" { print $2 }' "$work/out.txt")")
}

for ((round = 1; round <= rounds; ++round)); do
    if ((round % 2)); then
        tavlin_run
        peer+=("$(timed ffmpeg -nostdin -v error -y -i "$input" -af afftdn -c:a pcm_s24le "$work/ffmpeg.wav")")
    else
        peer+=("$(timed ffmpeg -nostdin -v error -y -i "$input" -af afftdn -c:a pcm_s24le "$work/ffmpeg.wav")")
        tavlin_run
    fi
done

echo "10-minute WAV saved as WAV, $rounds rounds on cores $cores:"
report "  Tavlin save step" "${save[@]}"
report "  Tavlin whole process (open, analysis, save)" "${whole[@]}"
report "  ffmpeg afftdn to WAV (whole process)" "${peer[@]}"
echo "  ratio Tavlin save / ffmpeg: $(ratio "${save[*]}" "${peer[*]}")"
echo "  ratio Tavlin whole / ffmpeg: $(ratio "${whole[*]}" "${peer[*]}")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
