#!/usr/bin/env bash
# Sets up, builds with warnings as errors, runs every test, then the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The sources as .clang-format lays them out (a few seconds).
bash scripts/format.sh
# Every repository path the README and the pages in docs/ name exists.
bash scripts/check-doc-paths.sh
# The build's settings are a preset of CMakePresets.json: PRESET (default, or asan), in
# BUILD_DIR (build/); arguments go to the configure step.
preset=${PRESET:-default}
build=${BUILD_DIR:-build}
cmake --preset "$preset" -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"
ctest --preset "$preset" --test-dir "$build" -j "$(nproc)"

# The Debian package, built in build-deb/ against the demo store, validated, installed with
# apt-get, started from /usr/bin and removed. LINUX_PACKAGE=0 leaves it out.
if [ "${LINUX_PACKAGE:-1}" != 0 ]; then
  bash tests/package/deb_package.sh
fi

# The Windows builds (the plain core with its probes, and the whole program with its Qt-layer
# tests and its end-to-end test), cross-compiled with MinGW-w64 and run under Wine in a prefix
# of their own inside the build folder. WINDOWS_TESTS=0 leaves them out.
if [ "${WINDOWS_TESTS:-1}" != 0 ]; then
  HOST_BUILD_DIR="$build" bash scripts/windows.sh
fi

# The fuzz targets, a bounded time each; a second run of this script may skip them.
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh
fi
