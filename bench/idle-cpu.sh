#!/usr/bin/env bash
# What Tavlin costs at rest, beside the floor of its framework measured in the same run: the share of one
# core (user and system time of all the process's threads, from /proc) and the threads' wake-ups (context
# switches) over a measuring stretch, for
#   floor, 1 window   bench's IdleFloor: one empty window of the processing window's size
#   floor, 2 windows  IdleFloor: the same and one of the media window's size
#   no media          Tavlin just started, both windows shown, the waiting animation at rest
#   after the guide   the same program after the user guide was opened (Ctrl+G) and closed (Alt+F4)
#   movie paused      Tavlin started with a 1080p movie, opened and analysed, not played
# Each program runs on the same pinned core under one virtual display with a window manager; the rounds
# alternate between them, and the best and the median of each are printed with their ratio to the floor.
#
#   bench/idle-cpu.sh [--rounds N] [--seconds S] [--core C] [--build DIR]
#
# Needs the release build (scripts/build.sh) and xvfb-run, openbox, xdotool, xwininfo and ffmpeg
# (scripts/install-deps.sh --tests). Not part of the tests: the figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
seconds=10
core=2
build=build
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--seconds S] [--core C] [--build DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "${IDLE_CPU_DISPLAY_READY:-}" ]; then
  export IDLE_CPU_DISPLAY_READY=1
  exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" --rounds "$rounds" --seconds "$seconds" \
    --core "$core" --build "$build"
fi

program=$build/Source/Tavlin
floor=$build/bench/IdleFloor
for binary in "$program" "$floor"; do
  [ -x "$binary" ] || { echo "$binary is missing: build first (scripts/build.sh)" >&2; exit 2; }
done

source bench/desktop-session.sh

movie="$work/idle movie.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 \
  -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=60" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -shortest "$movie"

# Clock ticks (user + system) and context switches of every thread of a process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status 2> /dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }
hertz=$(getconf CLK_TCK)

# Measures process $1 over the measuring stretch; appends "percent wakeups-per-second" to file $2.
measure() {
  local pid=$1 into=$2 t0 s0 t1 s1
  t0=$(ticks "$pid")
  s0=$(switches "$pid")
  sleep "$seconds"
  t1=$(ticks "$pid")
  s1=$(switches "$pid")
  awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v hz="$hertz" -v secs="$seconds" \
    'BEGIN { printf "%.3f %.1f\n", 100 * t / hz / secs, s / secs }' >> "$into"
}

# A fresh settings, runtime and temporary folder for one run of Tavlin, the first-launch box already answered.
fresh_home() {
  local home=$work/home-$1
  rm -rf "$home"
  mkdir -p "$home/config" "$home/runtime" "$home/tmp"
  chmod 700 "$home/runtime"
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<PROPERTIES><VALUE name="First Launch" val="0"/></PROPERTIES>' > "$home/config/Tavlin 5.prefs"
  echo "$home"
}

run_floor() {
  local windows=$1 pid
  taskset -c "$core" "$floor" "$windows" > /dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for_window "Floor"
  sleep 3
  measure "$pid" "$work/floor-$windows"
  kill "$pid"
  wait "$pid" 2> /dev/null || true
}

run_tavlin() {
  local home pid
  home=$(fresh_home idle)
  XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime TMPDIR=$home/tmp \
    taskset -c "$core" "$program" > /dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for_window "Media Player"
  sleep 8 # the waiting animation plays once and comes to rest
  measure "$pid" "$work/idle"

  xdotool search --name '^Media Player$' windowactivate --sync key ctrl+g
  wait_for_window "Tavlin User Guide"
  sleep 3
  xdotool search --name '^Tavlin User Guide$' windowactivate --sync key alt+F4
  wait_for_no_window "Tavlin User Guide"
  sleep 3
  measure "$pid" "$work/guide"
  kill "$pid"
  wait "$pid" 2> /dev/null || true
}

run_movie() {
  local home pid
  home=$(fresh_home movie)
  XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime TMPDIR=$home/tmp \
    taskset -c "$core" "$program" "$movie" > /dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for_window "$(basename "$movie")"
  sleep 15 # the sound's extraction and the analysis end
  measure "$pid" "$work/movie"
  # Killed: a polite quit would ask whether to apply the settings the analysis learned, and wait for ever.
  kill -9 "$pid"
  wait "$pid" 2> /dev/null || true
}

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  run_floor 1
  run_floor 2
  run_tavlin
  run_movie
done

# best and median of column $2 of file $1
stat_of() { sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { printf "%s %s", v[1], v[int((NR + 1) / 2)] }'; }

read -r floor_best floor_median <<< "$(stat_of "$work/floor-2" 1)"
echo
echo "idle share of one core over $seconds s, core $core, $rounds rounds (best / median), and wake-ups per second"
printf '%-34s %8s %8s %10s %10s %14s\n' what best median "x floor" "x floor" "wake-ups/s"
for row in "floor-1:IdleFloor, 1 window" "floor-2:IdleFloor, 2 windows (the floor)" \
  "idle:Tavlin, no media" "guide:Tavlin, after the guide was shown" "movie:Tavlin, 1080p movie paused"; do
  file=${row%%:*}
  label=${row#*:}
  read -r best median <<< "$(stat_of "$work/$file" 1)"
  read -r wake_best wake_median <<< "$(stat_of "$work/$file" 2)"
  awk -v l="$label" -v b="$best" -v m="$median" -v fb="$floor_best" -v fm="$floor_median" -v w="$wake_median" \
    'function r(x, y) { return y > 0 ? sprintf("%.2f", x / y) : "-" }
     BEGIN { printf "%-34s %7.2f%% %7.2f%% %10s %10s %14.1f\n", l, b, m, r(b, fb), r(m, fm), w }'
done
