#!/usr/bin/env bash
# A batch of 20 short WAV files (10 s of stereo 48 kHz tones over pink noise each) saved as WAV: SaveMedia
# --batch (each file opened over the one before, its sound extracted and analysed, then saved, as the batch
# does) beside the ffmpeg tool denoising each file with afftdn into 24-bit WAV in a loop. The two run in
# turns on the same pinned cores.
#
#   bench/batch-vs-ffmpeg.sh [build-folder] [rounds]
#
# Environment: CORES (taskset list, default 2,3), WORK (folder, default $TMPDIR/tavlin-batch-bench; the files
# are made once and kept).

set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=${1:-$here/../build}
rounds=${2:-3}
cores=${CORES:-2,3}
work=${WORK:-${TMPDIR:-/tmp}/tavlin-batch-bench}
save_media="$build/bench/SaveMedia"
source "$here/timing.sh"

for tool in "$save_media" ffmpeg taskset; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

mkdir -p "$work/in" "$work/tavlin" "$work/ffmpeg"
files=()

for ((i = 1; i <= 20; ++i)); do
    f="$work/in/clip$i.wav"
    files+=("$f")

    if [[ ! -s "$f" ]]; then
        ffmpeg -nostdin -v error -y \
            -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:sample_rate=48000:duration=10:seed=$i" \
            -f lavfi -i "aevalsrc=0.2*sin(2*PI*$((200 + 10 * i))*t)*gt(t\,2):s=48000:d=10" \
            -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo[a]" -map "[a]" \
            -c:a pcm_s16le "$f"
    fi
done

ffmpeg_loop() {
    for f in "${files[@]}"; do
        ffmpeg -nostdin -v error -y -i "$f" -af afftdn -c:a pcm_s24le "$work/ffmpeg/$(basename "$f")"
    done
}

tavlin=() peer=()

for ((round = 1; round <= rounds; ++round)); do
    if ((round % 2)); then
        tavlin+=("$(timed "$save_media" --batch "$work/tavlin" --format 5 --set 3=0.5 "${files[@]}")")
        peer+=("$(timed bash -c "$(declare -p files work); $(declare -f ffmpeg_loop); ffmpeg_loop")")
    else
        peer+=("$(timed bash -c "$(declare -p files work); $(declare -f ffmpeg_loop); ffmpeg_loop")")
        tavlin+=("$(timed "$save_media" --batch "$work/tavlin" --format 5 --set 3=0.5 "${files[@]}")")
    fi
done

echo "20 files of 10 s saved as WAV, $rounds rounds on cores $cores (whole processes):"
report "  Tavlin batch (open, analysis, save each)" "${tavlin[@]}"
report "  ffmpeg afftdn in a loop" "${peer[@]}"
echo "  ratio Tavlin / ffmpeg: $(ratio "${tavlin[*]}" "${peer[*]}")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
