#!/usr/bin/env bash
# What playing a movie costs, beside a player playing the same file in the same run: the share of one core
# (user and system time of all the process's threads, from /proc) over a measuring stretch while
#   Tavlin   plays a 1080p H.264 movie with AAC sound (opened from the command line, analysed, then Loop and
#            Play pressed with the keyboard), its picture in the media window
#   ffplay   plays the same file, looping, in a window of the size of Tavlin's picture
# Both run pinned to the same cores under one virtual display with a window manager; the rounds alternate
# between them (and which goes first), and the best and the median of each are printed with their ratio.
# Tavlin's share is also split by thread (message thread, picture, render, clock, the rest).
#
#   bench/playback-cpu.sh [--rounds N] [--seconds S] [--cores LIST] [--build DIR]
#
# Needs the release build (scripts/build.sh) and xvfb-run, openbox, xdotool, xwininfo, ffmpeg and ffplay
# (scripts/install-deps.sh --tests). Not part of the tests: the figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
seconds=15
cores=2,3
build=build
usage="usage: $0 [--rounds N] [--seconds S] [--cores LIST] [--build DIR]"
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

if [ -z "${PLAYBACK_CPU_DISPLAY_READY:-}" ]; then
  export PLAYBACK_CPU_DISPLAY_READY=1
  exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" --rounds "$rounds" --seconds "$seconds" \
    --cores "$cores" --build "$build"
fi

program=$build/Source/Tavlin
[ -x "$program" ] || { echo "$program is missing: build first (scripts/build.sh)" >&2; exit 2; }
for tool in ffmpeg ffplay xdotool xwininfo openbox; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps.sh --tests)" >&2; exit 2; }
done

source bench/desktop-session.sh

movie="$work/playback movie.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=30 \
  -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=30" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -c:a aac -ac 2 -shortest "$movie"

hertz=$(getconf CLK_TCK)

# Clock ticks (user + system) of every thread of a process, one "name ticks" line each: "main" for the main
# (message) thread, "unnamed" for threads that kept the program's own name (the picture decoder's helpers,
# which the main thread started), the others by their names with spaces as underscores.
thread_ticks() {
  local task
  for task in /proc/"$1"/task/*; do
    # The name is in brackets and may hold spaces; the times are the 14th and 15th fields after it.
    awk -v main=$((${task##*/} == $1)) '{
           line = $0; name = substr(line, index(line, "(") + 1); name = substr(name, 1, index(name, ")") - 1)
           rest = substr(line, index(line, ")") + 2); split(rest, f, " "); gsub(/ /, "_", name)
           if (main) name = "main"; else if (name == "Tavlin" || name == "ffplay") name = "unnamed"
           print name, f[12] + f[13] }' "$task/stat" 2> /dev/null || true
  done
}

# Measures process $1 over the measuring stretch: appends "percent" to file $2 and, per thread kind,
# "kind percent" lines to $2.threads.
measure() {
  local pid=$1 into=$2
  thread_ticks "$pid" | sort > "$work/before"
  sleep "$seconds"
  thread_ticks "$pid" | sort > "$work/after"
  # Threads are told apart by name; threads of one name are added up (one that came or went counts what it
  # had at the end, or nothing).
  awk -v hz="$hertz" -v secs="$seconds" -v out="$into.threads" '
    NR == FNR { before[$1] += $2; next }
    { after[$1] += $2 }
    END {
      for (n in after) {
        d = after[n] - before[n]; if (d < 0) d = 0; total += d
        kind = n
        if (n != "main" && n != "unnamed" && n != "Media_picture" && n != "Media_render" && n != "Media_null_clo" \
            && n != "JUCE_Timer") kind = "other"
        share[kind] += d
      }
      for (k in share) printf "%s %.3f\n", k, 100 * share[k] / hz / secs >> out
      printf "%.3f\n", 100 * total / hz / secs
    }' "$work/before" "$work/after" >> "$into"
}

# A fresh settings, runtime and temporary folder for one run of Tavlin, the first-launch box already answered.
fresh_home() {
  local home=$work/home
  rm -rf "$home"
  mkdir -p "$home/config" "$home/runtime" "$home/tmp"
  chmod 700 "$home/runtime"
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<PROPERTIES><VALUE name="First Launch" val="0"/></PROPERTIES>' > "$home/config/Tavlin 5.prefs"
  echo "$home"
}

title=$(basename "$movie")
picture_size=""

run_tavlin() {
  local home pid window
  home=$(fresh_home)
  XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime TMPDIR=$home/tmp \
    taskset -c "$cores" "$program" "$movie" > /dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for_window "$title"
  sleep 6 # the sound's extraction and the analysis end
  window=$(xdotool search --name "^$title\$" | head -1)
  xdotool windowactivate --sync "$window" key ctrl+l
  sleep 0.5
  xdotool windowactivate --sync "$window" key space
  sleep 3
  if [ -z "$picture_size" ]; then
    # The picture fills the window's width at its own shape (16:9).
    picture_size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } END { print w, int(w * 9 / 16 + 0.5) }')
  fi
  measure "$pid" "$work/tavlin"
  # Killed: a polite quit would ask whether to apply the settings the analysis learned.
  kill -9 "$pid"
  wait "$pid" 2> /dev/null || true
}

run_ffplay() {
  local pid w h
  read -r w h <<< "${picture_size:-780 439}"
  SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} taskset -c "$cores" ffplay -loglevel error -loop 0 -x "$w" -y "$h" \
    -window_title "ffplay bench" "$movie" > "$work/ffplay.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for_window "ffplay bench" || { cat "$work/ffplay.log" >&2; return 1; }
  sleep 3
  measure "$pid" "$work/ffplay"
  kill "$pid"
  wait "$pid" 2> /dev/null || true
}

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  if ((round % 2)); then
    run_tavlin
    run_ffplay
  else
    run_ffplay
    run_tavlin
  fi
done

# best and median of a file of numbers
stat_of() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%s %s", v[1], v[int((NR + 1) / 2)] }'; }

read -r t_best t_median <<< "$(stat_of "$work/tavlin")"
read -r f_best f_median <<< "$(stat_of "$work/ffplay")"
echo
echo "share of one core while playing a 1080p H.264 movie, picture ${picture_size/ /x}, over $seconds s," \
  "cores $cores, $rounds rounds"
printf '%-24s %8s %8s\n' what best median
printf '%-24s %7.2f%% %7.2f%%\n' "Tavlin" "$t_best" "$t_median" "ffplay" "$f_best" "$f_median"
awk -v tb="$t_best" -v tm="$t_median" -v fb="$f_best" -v fm="$f_median" \
  'BEGIN { printf "%-24s %8.2f %8.2f\n", "Tavlin / ffplay", (fb > 0 ? tb / fb : 0), (fm > 0 ? tm / fm : 0) }'
echo
echo "Tavlin by thread (median share of one core)"
for kind in main Media_picture unnamed Media_render Media_null_clo JUCE_Timer other; do
  case $kind in
    main) label="message thread" ;;
    Media_picture) label="picture thread" ;;
    unnamed) label="picture decoder's helpers" ;;
    Media_render) label="render thread" ;;
    Media_null_clo) label="null clock" ;;
    JUCE_Timer) label="framework's timer thread" ;;
    *) label="the rest" ;;
  esac
  awk -v k="$kind" '$1 == k { print $2 }' "$work/tavlin.threads" | sort -g |
    awk -v l="$label" '{ v[NR] = $1 } END { if (NR) printf "  %-28s %7.2f%%\n", l, v[int((NR + 1) / 2)] }'
done
