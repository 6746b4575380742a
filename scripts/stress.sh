#!/usr/bin/env bash
# Runs a test leg several times with busy processes beside it and prints what failed in each run, so that a
# test that waits can be shown to wait for its outcome and not for the clock.
#
#   scripts/stress.sh [-n BUSY] [-k RUNS] [-b BUILD_DIR] [-- CTEST_OPTIONS...]
#
#   -n BUSY       busy processes beside the tests (default: the number of cores)
#   -k RUNS       how many runs of the leg (default 5)
#   -b BUILD_DIR  the build folder whose tests run (default build; build-asan runs them with the
#                 sanitizer options of CI's asan leg)
#   CTEST_OPTIONS go to ctest, for example -R 'SaveDialogsTest|MediaWindowTest' to run a few
#
# The folder must be built already (scripts/build.sh, or .ci/run's asan leg for build-asan). Exits 1 when
# any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

busy=$(nproc)
runs=5
dir=build
while getopts "n:k:b:" option; do
  case $option in
    n) busy=$OPTARG ;;
    k) runs=$OPTARG ;;
    b) dir=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ -d "$dir" ] || { echo "$dir is not built" >&2; exit 2; }

load=
logs=$(mktemp -d)
stop_load() {
  [ -z "$load" ] || kill -- "-$load" 2> /dev/null || true
  load=
}
trap 'stop_load; rm -rf "$logs"' EXIT

# The load runs in a process group of its own, so that one kill ends every busy process.
if [ "$busy" -eq 0 ]; then
  :
elif command -v stress-ng > /dev/null 2>&1; then
  setsid stress-ng --cpu "$busy" --cpu-method matrixprod --quiet > /dev/null 2>&1 &
else
  setsid bash -c 'for ((i = 0; i < $1; i++)); do while :; do :; done & done; wait' busy "$busy" &
fi
[ "$busy" -eq 0 ] || load=$!

environment=()
if [ "$(basename "$dir")" = build-asan ]; then
  environment=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
fi

passed=0
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  start=$SECONDS
  status=0
  (cd "$dir" && env "${environment[@]}" xvfb-run -a -s "-screen 0 1600x1200x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@") > "$log" 2>&1 || status=$?
  summary=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)
  echo "run $run of $runs ($busy busy, $((SECONDS - start)) s): ${summary:-no summary, status $status}"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || tail -n 20 "$log"
    cp "$log" "$dir/stress-run-$run.log"
    echo "  (whole output in $dir/stress-run-$run.log)"
  fi
done

echo "$passed of $runs runs passed with $busy busy processes beside them"
[ "$passed" -eq "$runs" ]
