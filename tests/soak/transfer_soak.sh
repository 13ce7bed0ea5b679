#!/usr/bin/env bash
# A soak of the transfers and of the program's end (not a timed test; run by hand, as root):
#   1. the exchange's and the lookup's suites (LookupReplies, StatusServiceLookupTest) run RUNS times
#      (300 by default) as separate processes, two copies at once, beside a CPU-bound process;
#   2. the real program started and closed EXIT_RUNS times (100 by default) in each network
#      state of tests/e2e/program_exit_e2e.sh: a store that answers (a plain start: no
#      main-thread warning may appear), a silent name server (waiting for the stored state, and
#      closed while the lookup waits), a silent store, a store that drops the connection made
#      ahead; and its signal runs SIGNAL_RUNS times (10 by default) each.
# Prints the aborts (a signal's exit), the core dumps, the other exit codes and the slowest exit.
#
#   bash tests/soak/transfer_soak.sh [BUILD_DIR]     (default build/, built with the default preset)
# SOAK_PARTS ("suites exits" by default) picks the parts; RUNS and EXIT_RUNS shorten them.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${RUNS:-300}
exit_runs=${EXIT_RUNS:-100}
deadline_s=${SOAK_DEADLINE_S:-120}
source tests/shell/harness.sh

tests=$build/tests/qt_tests
[ -x "$tests" ] || { echo "no $tests: build the default preset first"; exit 1; }

# The CPU-bound neighbour, for the whole soak.
bash -c 'while :; do :; done' &
pids+=($!)

# One copy: RUNS processes in turn, each exit code on a line of its own; cores land in its folder.
copy() {
  local dir=$work/copy$1 i code
  mkdir -p "$dir"
  cd "$dir"
  ulimit -c unlimited
  for ((i = 0; i < runs; i++)); do
    code=0
    QT_QPA_PLATFORM=offscreen timeout "$deadline_s" "$tests" \
      --gtest_filter='Scenarios/LookupReplies.*:StatusServiceLookupTest.*' >"$dir/last.log" 2>&1 || code=$?
    echo "$code" >>"$dir/codes"
    [ "$code" = 0 ] || cp "$dir/last.log" "$dir/failed-$i.log"
  done
}
parts=${SOAK_PARTS:-suites exits}
if [[ " $parts " == *" suites "* ]]; then
started=$SECONDS
copy 1 &
first=$!
copy 2 &
second=$!
pids+=("$first" "$second")
wait "$first" "$second"
echo "suites: $((2 * runs)) runs in $((SECONDS - started)) s"
cat "$work"/copy*/codes | sort | uniq -c | awk '{
  kind = $2 == 0 ? "passed" : $2 == 124 ? "timed out" : $2 > 128 ? "ended by signal " $2 - 128 : "failed"
  printf "  exit code %s: %d (%s)\n", $2, $1, kind }'
echo "  core dumps: $(find "$work" -name 'core*' -type f | wc -l)"
for log in "$work"/copy*/failed-*.log; do
  [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
done

fi

# The program's end in each network state.
if [[ " $parts " == *" exits "* ]]; then
started=$SECONDS
shim=$build/tests/e2e/libslow_application_start.so
[ -f "$shim" ] || shim=""
SOAK_RUNS=$exit_runs SIGNAL_RUNS=${SIGNAL_RUNS:-10} bash tests/e2e/program_exit_e2e.sh \
  "$build/tests/e2e/exit/vorudazo-moltiva" 27321 tools/loopback-https/certs/server.pem \
  tools/loopback-https/certs/server.key "$shim" | grep -E '^(soak|FAIL)'
echo "program: $((5 * exit_runs)) starts and closes in $((SECONDS - started)) s"
fi
