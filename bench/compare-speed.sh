#!/usr/bin/env bash
# Speed of the restoration chain against ffmpeg's afftdn and sox's noisered on the same 600 s of stereo
# 44.1 kHz speech over hiss and hum, whole process to whole process: each reads the WAV file, processes
# it and writes a WAV file; the chain's own time (OfflineChain's "chain time") is printed beside it, labelled. Builds nothing: run it after building (OfflineChain is in the
# build folder's bench/). Each program runs in turn, round after round, pinned to one core; the
# two-thread lines use that core and the next one, in the host calls of 4096 samples that the
# application's exports make and in OfflineChain's usual 512; a last line has the chain bypassed.
#
#   bench/compare-speed.sh [build-folder]        (default: build)
#
# Environment: RUNS (rounds, default 5), CPU (the core, default 2), WORK (folder for the generated
# material, default $TMPDIR/tavlin-speed; kept between calls).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
chain="$build/bench/OfflineChain"
runs="${RUNS:-5}"
cpu="${CPU:-2}"
cpu2="$((cpu + 1))"
work="${WORK:-${TMPDIR:-/tmp}/tavlin-speed}"
seconds=600

for tool in "$chain" espeak-ng sox ffmpeg taskset; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

mkdir -p "$work"
input="$work/speech600.wav"

if [ ! -s "$input" ]; then
  echo "making $input"
  text="Good evening. Tonight we look back at the river town where the old mill stood for more than a
century. The water still turns below the bridge, and on quiet mornings you can hear the bells from the
church across the valley. Most of the families who worked here have moved away, but a few still keep the
gardens along the bank, and every spring they gather to clean the paths and paint the benches."
  espeak-ng -s 155 -w "$work/v1.wav" "$text"
  espeak-ng -v en-us -s 140 -p 30 -w "$work/v2.wav" "$text"
  sox "$work/v1.wav" "$work/v2.wav" -r 44100 "$work/voice.wav"
  length="$(soxi -D "$work/voice.wav")"
  repeats="$(awk -v l="$length" -v s="$seconds" 'BEGIN { print int(s / l) + 1 }')"
  # 1.5 s of noise alone at the start, for learning the profile.
  sox "$work/voice.wav" "$work/long.wav" repeat "$repeats" pad 1.5 trim 0 "$seconds"
  sox -R -n -r 44100 -c 1 "$work/hissL.wav" synth "$seconds" whitenoise vol 0.02
  sox -R -n -r 44100 -c 1 "$work/hissR.wav" synth "$seconds" pinknoise vol 0.03
  sox -n -r 44100 -c 1 "$work/hum.wav" synth "$seconds" sine 50 vol 0.05
  sox -m "$work/long.wav" "$work/hissL.wav" "$work/hum.wav" "$work/L.wav"
  sox -m "$work/long.wav" "$work/hissR.wav" "$work/hum.wav" "$work/R.wav"
  sox -M "$work/L.wav" "$work/R.wav" -b 16 "$input"
  rm -f "$work"/v1.wav "$work"/v2.wav "$work"/voice.wav "$work"/long.wav "$work"/hiss?.wav "$work"/hum.wav \
    "$work"/L.wav "$work"/R.wav
fi

sox "$input" -n trim 0 1 noiseprof "$work/noise.prof" 2> /dev/null

now() { date +%s.%N; }

# Prints the multiples of real time of one run: of the whole process (reading, processing and writing, as
# the peers are timed) and of the chain alone, as OfflineChain measures it.
run_chain() { # cores, options...
  local cores="$1" start end
  shift
  start="$(now)"
  taskset -c "$cores" "$chain" "$input" "$work/out.wav" --learn 0 1 "$@" > "$work/chain.txt"
  end="$(now)"
  sed -n 's/.*chain time \([0-9.]*\) s.*/\1/p' "$work/chain.txt" |
    awk -v s="$seconds" -v a="$start" -v b="$end" '{ print s / (b - a), s / $1 }'
}

run_timed() { # command...
  local start end
  start="$(now)"
  taskset -c "$cpu" "$@" > /dev/null 2>&1
  end="$(now)"
  awk -v s="$seconds" -v a="$start" -v b="$end" 'BEGIN { print s / (b - a) }'
}

declare -A results
names=(chain noise_reduction afftdn noisered chain_two_threads chain_two_threads_512 bypassed)
only_names=(chain noise_reduction chain_two_threads chain_two_threads_512 bypassed)

add_chain() { # name, cores, options...
  local name="$1" whole only
  shift
  read -r whole only < <(run_chain "$@")
  results[$name]+="$whole "
  results[${name}_only]+="$only "
}

for ((round = 1; round <= runs; ++round)); do
  # The order turns each round, so that none always runs first or last.
  if ((round % 2)); then
    add_chain chain "$cpu"
    add_chain noise_reduction "$cpu" --noise-reduction-only
    results[afftdn]+="$(run_timed ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i "$input" -af afftdn "$work/afftdn.wav" -y) "
    results[noisered]+="$(run_timed sox "$input" "$work/noisered.wav" noisered "$work/noise.prof" 0.21) "
  else
    results[noisered]+="$(run_timed sox "$input" "$work/noisered.wav" noisered "$work/noise.prof" 0.21) "
    results[afftdn]+="$(run_timed ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i "$input" -af afftdn "$work/afftdn.wav" -y) "
    add_chain noise_reduction "$cpu" --noise-reduction-only
    add_chain chain "$cpu"
  fi
  add_chain chain_two_threads "$cpu,$cpu2" --threads 2 --host-block 4096
  add_chain chain_two_threads_512 "$cpu,$cpu2" --threads 2
  add_chain bypassed "$cpu" --set 11=1
  echo "round $round of $runs done" >&2
done

# best and median of a list of numbers
stats() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f %.1f\n", v[NR], m }'; }

declare -A best median

for name in "${names[@]}" "${only_names[@]/%/_only}"; do
  read -r b m < <(echo "${results[$name]}" | stats)
  best[$name]="$b"
  median[$name]="$m"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '%-44s %7s / %7s   %7s / %7s\n' "$1" "${best[$2]}" "${median[$2]}" "${best[$2_only]:--}" "${median[$2_only]:--}"; }

echo
echo "600 s stereo 44.1 kHz speech with hiss and hum, $runs rounds, x real time as best / median"
echo "whole process: reading, processing and writing a WAV file, for every program alike"
printf '%-44s %17s   %17s\n' "program (one core unless said)" "whole process" "chain alone"
line "Tavlin whole chain (OfflineChain)" chain
line "Tavlin noise reduction alone" noise_reduction
line "ffmpeg afftdn (one thread)" afftdn
line "sox noisered" noisered
line "Tavlin whole chain on two threads" chain_two_threads
line "  the same in host calls of 512 samples" chain_two_threads_512
line "Tavlin bypassed" bypassed
echo
echo "Tavlin / afftdn, whole process to whole process, best / median:"
echo "  whole chain, one core:       $(ratio "${best[chain]}" "${best[afftdn]}") / $(ratio "${median[chain]}" "${median[afftdn]}")"
echo "  noise reduction, one core:   $(ratio "${best[noise_reduction]}" "${best[afftdn]}") / $(ratio "${median[noise_reduction]}" "${median[afftdn]}")"
echo "  whole chain, two threads:    $(ratio "${best[chain_two_threads]}" "${best[afftdn]}") / $(ratio "${median[chain_two_threads]}" "${median[afftdn]}")"
echo "    in host calls of 512:      $(ratio "${best[chain_two_threads_512]}" "${best[afftdn]}") / $(ratio "${median[chain_two_threads_512]}" "${median[afftdn]}")"
echo "chain alone (Tavlin's chain time, not its whole process) / afftdn's whole process, best / median:"
echo "  whole chain, one core:       $(ratio "${best[chain_only]}" "${best[afftdn]}") / $(ratio "${median[chain_only]}" "${median[afftdn]}")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
