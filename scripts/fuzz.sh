#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan + UBSan and runs each one for a bounded
# time (FUZZ_SECONDS, 30 by default). Any crash, leak, hang or broken property fails the run;
# the input that caused it is kept in <build>/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$build" -DFUZZING=ON -DBUILD_APP=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"

# One target: its time, then its figures, or the end of its log and where its input is.
fuzz_one() {
  local target=$1
  # New inputs go to the first folder, so the committed seeds stay as they are.
  local corpus="$build/corpus/$target" log="$build/$target.log"
  mkdir -p "$corpus"
  if ! "$build/fuzz/${target}_fuzzer" "$corpus" "fuzz/corpus/$target" \
      -dict="fuzz/dict/$target.dict" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzzing $target failed; the input is in $build/artifacts/" >&2
    return 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$log" | sed "s/^/$target: /"
}

# Each target runs on one core: as many at once as there are cores, each for its full time.
targets=(reply_body preference_file media_type reply_head gzip_body)
echo "=== fuzzing ${targets[*]} for ${seconds} s each, $jobs at a time"
running=()
failed=0
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  running+=($!)
  if ((${#running[@]} >= jobs)); then
    wait "${running[0]}" || failed=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
