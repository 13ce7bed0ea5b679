#!/usr/bin/env bash
# The Windows builds, cross-compiled with MinGW-w64 and tested under Wine:
#   build-windows/          the plain core and its tests with the probe executables
#   build-windows-program/  the whole program with Qt for Windows, its Qt-layer tests
# Both share the Wine prefix build-windows/wineprefix. Run by scripts/test.sh after setup and
# the Linux build, whose demo store (HOST_BUILD_DIR, default build/) the end-to-end test uses.
# Arguments go to the program's configure step (-DSTORE_BASE_URL=..., -DCOMPANY_NAME=...).
# TEST_SKIPS, when set, names a file that gets the reason a part is skipped, one a line.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
toolchain=$PWD/cmake/mingw-w64.cmake
core_build=${WINDOWS_BUILD_DIR:-build-windows}
program_build=${WINDOWS_PROGRAM_BUILD_DIR:-build-windows-program}
# Qt, QCoro and libcurl for Windows: WINDOWS_QT_ARCHIVE, else the team's shared copy.
qt_archive=${WINDOWS_QT_ARCHIVE:-$PWD/../shared/windows/qt6-mingw-6.4.2.tar.xz}

cmake -S tests/windows -B "$core_build" -DWARNINGS_AS_ERRORS=ON -DCMAKE_TOOLCHAIN_FILE="$toolchain"
cmake --build "$core_build" -j "$jobs"
ctest --test-dir "$core_build" --output-on-failure --timeout 600

if [ -n "${WINDOWS_QT_ARCHIVE:-}" ] && [ ! -f "$qt_archive" ]; then
  echo "WINDOWS_QT_ARCHIVE: no such file: $qt_archive" >&2
  exit 1
fi
if [ ! -f "$qt_archive" ]; then
  skipped="the program, its Qt-layer tests and its installer: no Windows library archive at $qt_archive"
  [ -z "${TEST_SKIPS:-}" ] || echo "$skipped" >>"$TEST_SKIPS"
  cat <<EOF
SKIPPED: $skipped
Make one from sources (about 45 minutes on two cores), then point to it:
  bash scripts/windows-deps.sh build-windows-deps
  WINDOWS_QT_ARCHIVE=\$PWD/build-windows-deps/qt6-mingw-6.4.2.tar.xz bash scripts/test.sh
EOF
  exit 0
fi

# Qt for Windows is unpacked into the build folder, once per archive.
qt=$PWD/$program_build/qt6-mingw
stamp=$PWD/$program_build/qt6-mingw.unpacked
mkdir -p "$program_build"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$(stat -c %s-%Y "$qt_archive")" ]; then
  rm -rf "$qt"
  tar -C "$program_build" -xJf "$qt_archive"
  stat -c %s-%Y "$qt_archive" >"$stamp"
fi

# The fixed settings are the windows-program preset's (CMakePresets.json); the folders are
# given here, as they may differ from its defaults.
cmake --preset windows-program -B "$program_build" -DCMAKE_PREFIX_PATH="$qt" \
  -DWINE_PREFIX="$PWD/$core_build/wineprefix" \
  -DHOST_DEMO_STORE="$(realpath -m "${HOST_BUILD_DIR:-build}")/demo-store" "$@"
cmake --build "$program_build" -j "$jobs"
# The installer and the zip first: the tests install, run and uninstall the installer.
cmake --build "$program_build" --target packages
ctest --test-dir "$program_build" --output-on-failure --timeout 900
# The suites' own counts: CTest runs each Windows suite as one test.
grep -hE '^\[  (PASSED  |SKIPPED |FAILED  )\] [0-9]+ tests?' \
  "$core_build/Testing/Temporary/LastTest.log" "$program_build/Testing/Temporary/LastTest.log" || true
echo "Windows packages: $(cd "$program_build/packages" && ls -s --block-size=K ./*.exe ./*.zip | tr '\n' ' ')"
