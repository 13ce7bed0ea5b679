#!/usr/bin/env bash
# Sets up, builds with warnings as errors, runs every test, then the fuzz targets, and ends with
# a summary of every part left out and every test skipped, each with its reason. Only the
# package lists of the parts that run are installed.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: bash scripts/test.sh [CONFIGURE ARGUMENT...]

Installs what the parts that run need, checks the format and the documents' paths, builds
with warnings as errors, runs the Linux tests, then the Debian package, the Windows builds
under Wine and the fuzz targets. Arguments go to the Linux build's configure step. Ends with
a summary of every part left out and every test skipped, each with its reason.

  LINUX_PACKAGE=0    leaves out the Debian package and its packages' install
  WINDOWS_TESTS=0    leaves out the Windows builds, Wine and their install
  SKIP_FUZZ=1        leaves out the fuzz targets and clang's install
  PRESET, BUILD_DIR  the Linux build's preset and folder (default, build/)

Only the Linux tests:
  LINUX_PACKAGE=0 WINDOWS_TESTS=0 SKIP_FUZZ=1 bash scripts/test.sh

Every variable and what each part checks: docs/testing.md
EOF
}
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  usage
  exit 0
fi

source scripts/test-summary.sh
# The build's settings are a preset of CMakePresets.json: PRESET (default, or asan), in
# BUILD_DIR (build/); arguments go to the configure step.
preset=${PRESET:-default}
build=${BUILD_DIR:-build}
purposes=(test)
if [ "${LINUX_PACKAGE:-1}" != 0 ]; then
  purposes+=(package)
else
  left_out "the Debian package" "LINUX_PACKAGE=0"
fi
if [ "${WINDOWS_TESTS:-1}" != 0 ]; then
  purposes+=(windows)
else
  left_out "the Windows builds and their tests under Wine" "WINDOWS_TESTS=0"
fi
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  purposes+=(fuzz)
else
  left_out "the fuzz targets" "SKIP_FUZZ=1"
fi

summary_work=$(mktemp -d)
ctest_logs=()
stage="the setup"
end_run() {
  local status=$?
  print_summary "$status" "$stage" "$summary_work/skips" "${ctest_logs[@]}"
  rm -rf "$summary_work"
  exit "$status"
}
trap end_run EXIT

# fresh_log BUILD: the summary reads that build's CTest log; an earlier run's goes first, so
# that a part skipped this time is never reported from it.
fresh_log() {
  local log=$1/Testing/Temporary/LastTest.log
  rm -f "$log"
  ctest_logs+=("$log")
}

# run_part LABEL COMMAND...: a part outside CTest; the reasons it writes to the file TEST_SKIPS
# names, one a line, go into the summary under LABEL. Its output goes straight to ours.
run_part() {
  local label=$1 status=0
  shift
  stage=$label
  : >"$summary_work/part.skips"
  TEST_SKIPS="$summary_work/part.skips" "$@" || status=$?
  sed "s|^|$label: |" "$summary_work/part.skips" >>"$summary_work/skips"
  return "$status"
}

bash scripts/setup.sh "${purposes[@]}"
# The sources as .clang-format lays them out (a few seconds).
stage="the format check"
bash scripts/format.sh
# Every repository path the README and the pages in docs/ name exists.
stage="the documents' paths"
bash scripts/check-doc-paths.sh
stage="the Linux build"
cmake --preset "$preset" -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"
stage="the Linux tests"
fresh_log "$build"
ctest --preset "$preset" --test-dir "$build" -j "$(nproc)"

# The Debian package, built in build-deb/ against the demo store, validated, installed with
# apt-get, started from /usr/bin and removed.
if [ "${LINUX_PACKAGE:-1}" != 0 ]; then
  run_part "the Debian package" bash tests/package/deb_package.sh
fi

# The Windows builds (the plain core with its probes, and the whole program with its Qt-layer
# tests and its end-to-end test), cross-compiled with MinGW-w64 and run under Wine in a prefix
# of their own inside the build folder.
if [ "${WINDOWS_TESTS:-1}" != 0 ]; then
  fresh_log "${WINDOWS_BUILD_DIR:-build-windows}"
  fresh_log "${WINDOWS_PROGRAM_BUILD_DIR:-build-windows-program}"
  run_part "the Windows builds" env HOST_BUILD_DIR="$build" bash scripts/windows.sh
fi

# The fuzz targets, a bounded time each; a second run of this script may skip them.
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  stage="the fuzz targets"
  bash scripts/fuzz.sh
fi
