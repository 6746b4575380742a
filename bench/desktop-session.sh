# Sourced by the benchmarks that run programs under a virtual display: a scratch folder ($work) and the
# processes started into $pids go when the script ends; a window manager runs as on a desktop; windows are
# waited for by name.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openbox > /dev/null 2>&1 &
pids+=($!)
sleep 1

# Waits up to 60 s for a top-level window whose name is exactly $1.
wait_for_window() {
  local i
  for ((i = 0; i < 600; i++)); do
    xwininfo -root -tree 2> /dev/null | grep -qF "\"$1\": (" && return 0
    sleep 0.1
  done
  echo "no window \"$1\" appeared" >&2
  return 1
}

# Waits up to 60 s until no top-level window is named $1.
wait_for_no_window() {
  local i
  for ((i = 0; i < 600; i++)); do
    xwininfo -root -tree 2> /dev/null | grep -qF "\"$1\": (" || return 0
    sleep 0.1
  done
  echo "the window \"$1\" stayed" >&2
  return 1
}
