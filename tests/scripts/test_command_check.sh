#!/usr/bin/env bash
# The test command's own logic, without building anything: scripts/test.sh runs in a copy of
# the tree whose parts, cmake and ctest are stand-ins that log their calls and print or write
# what the real ones do when they skip. Checks, per case, which package lists are installed,
# which parts run, and the closing summary: every part left out, every skip with its reason
# (from the parts' "SKIPPED: " lines and from this run's CTest logs, never an older one), the
# step a failure stopped at, and the exit status. --help runs nothing.
#
# usage: test_command_check.sh <source folder>
set -euo pipefail
source_dir=$1
source "$(dirname "$0")/../shell/harness.sh"

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/tests/package" "$work/bin"
cp "$source_dir/scripts/test.sh" "$source_dir/scripts/test-summary.sh" "$tree/scripts/"

# A CTest log as CTest writes it: a GoogleTest case skipped with a reason and one without, a
# shell test skipped as a whole, a Wine suite's line ending in CR, and tests that ran.
ctest_log() {
  cat <<'EOF'
Start testing: Dec 18 07:15 UTC
----------------------------------------------------------
1/4 Testing: Zone.SummerTime
1/4 Test: Zone.SummerTime
Output:
----------------------------------------------------------
[ RUN      ] Zone.SummerTime
/src/tests/screen/status_message_test.cpp:138: Skipped
the C runtime takes no summer-time rules from TZ

[  SKIPPED ] Zone.SummerTime (0 ms)
<end of output>
2/4 Test: Suite.Bare
Output:
----------------------------------------------------------
[ RUN      ] Suite.Bare
/src/x.cpp:3: Skipped

[  SKIPPED ] Suite.Bare (0 ms)
<end of output>
3/4 Test: proxy_refusal_end_to_end
Output:
----------------------------------------------------------
SKIPPED: needs root (a hosts file of its own)
<end of output>
4/4 Test: qt_tests_under_wine
Output:
----------------------------------------------------------
[ RUN      ] HttpExchangeTest.Tls
/src/tests/transfer/http_exchange_test.cpp:40: Skipped
the test server cannot serve TLS under Wine
[  SKIPPED ] HttpExchangeTest.Tls (0 ms)
[ RUN      ] HttpExchangeTest.Plain
[       OK ] HttpExchangeTest.Plain (3 ms)
<end of output>
EOF
}

stub() {
  printf '#!/usr/bin/env bash\necho "%s${*:+ $*}" >>"%s"\n%s\n' "$1" "$work/calls" "${2:-}" >"$3"
  chmod +x "$3"
}
stub setup "" "$tree/scripts/setup.sh"
stub format "" "$tree/scripts/format.sh"
stub doc-paths "" "$tree/scripts/check-doc-paths.sh"
stub fuzz "" "$tree/scripts/fuzz.sh"
stub cmake "" "$work/bin/cmake"
stub deb 'echo "installing needs root or sudo; the package was built and its files validated." >>"$TEST_SKIPS"' \
  "$tree/tests/package/deb_package.sh"
# The Windows part: the core's suite under Wine ran now; the program's log is from an earlier run.
stub windows 'mkdir -p build-windows/Testing/Temporary
sed -n "/^4\/4 Test:/,\$p" "'"$work"'/log" >build-windows/Testing/Temporary/LastTest.log
echo "the program, its Qt-layer tests and its installer: no Windows library archive at /x" >>"$TEST_SKIPS"' \
  "$tree/scripts/windows.sh"
# ctest writes the log of the build it tests; CTEST_FAIL makes it fail as a failed test does.
stub ctest 'dir=$(sed -n "s/.*--test-dir \([^ ]*\).*/\1/p" <<<"$*")
mkdir -p "$dir/Testing/Temporary"
sed "/^4\/4 Testing:/,\$d; /^4\/4 Test:/,\$d" "'"$work"'/log" >"$dir/Testing/Temporary/LastTest.log"
exit "${CTEST_FAIL:-0}"' "$work/bin/ctest"
ctest_log >"$work/log"
mkdir -p "$tree/build-windows-program/Testing/Temporary"
echo "1/1 Test: old_suite
SKIPPED: an earlier run's reason" >"$tree/build-windows-program/Testing/Temporary/LastTest.log"

# run NAME [VARIABLE=VALUE...] -- [ARGUMENT...]: the test command in the tree; its output in
# NAME.out, its status in `status`, the stand-ins' calls in NAME.calls.
run() {
  local name=$1
  shift
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  : >"$work/calls"
  rm -rf "$tree/build" "$tree/build-windows"
  status=0
  # The variables the test command reads start unset: a caller's own (CI sets PRESET and
  # BUILD_DIR for its sanitizer pass) must not change the cases.
  (cd "$tree" && env -u PRESET -u BUILD_DIR -u LINUX_PACKAGE -u WINDOWS_TESTS -u SKIP_FUZZ \
    -u WINDOWS_BUILD_DIR -u WINDOWS_PROGRAM_BUILD_DIR PATH="$work/bin:$PATH" "${vars[@]}" \
    bash scripts/test.sh "$@") \
    >"$work/$name.out" 2>&1 || status=$?
  cp "$work/calls" "$work/$name.calls"
}
# has NAME TEXT: the run's output holds TEXT as a whole line.
has() { grep -qxF -- "$2" "$work/$1.out" || fail "$1: no line '$2' in its output"; }
lacks() { ! grep -qF -- "$2" "$work/$1.out" || fail "$1: '$2' in its output"; }
called() { grep -qxF -- "$2" "$work/$1.calls" || fail "$1: no call '$2' ($(tr '\n' ';' <"$work/$1.calls"))"; }
not_called() { ! grep -q "^$2" "$work/$1.calls" || fail "$1: $2 was called"; }

step "--help: the usage, nothing run or installed"
run help -- --help
[ "$status" = 0 ] || fail "help: exit status $status"
grep -q '^usage: bash scripts/test.sh' "$work/help.out" || fail "help: no usage line"
[ ! -s "$work/help.calls" ] || fail "help: ran $(cat "$work/help.calls")"

step "only the Linux tests: only their list installed, the three parts named as left out"
run linux LINUX_PACKAGE=0 WINDOWS_TESTS=0 SKIP_FUZZ=1 -- -DE2E_STORE_PORT=29311
[ "$status" = 0 ] || fail "linux: exit status $status"
called linux "setup test"
called linux "cmake --preset default -B build -DE2E_STORE_PORT=29311"
not_called linux deb
not_called linux windows
not_called linux fuzz
has linux "  the Debian package: LINUX_PACKAGE=0"
has linux "  the Windows builds and their tests under Wine: WINDOWS_TESTS=0"
has linux "  the fuzz targets: SKIP_FUZZ=1"
has linux "  Zone.SummerTime: the C runtime takes no summer-time rules from TZ"
has linux "  Suite.Bare: no reason given"
has linux "  proxy_refusal_end_to_end: needs root (a hosts file of its own)"
lacks linux "an earlier run's reason"

step "every part: every list installed, each part's skips named after it"
run all --
[ "$status" = 0 ] || fail "all: exit status $status"
called all "setup test package windows fuzz"
called all fuzz
has all "Left out: nothing."
has all "  the Debian package: installing needs root or sudo; the package was built and its files validated."
has all "  the Windows builds: the program, its Qt-layer tests and its installer: no Windows library archive at /x"
has all "  qt_tests_under_wine (HttpExchangeTest.Tls): the test server cannot serve TLS under Wine"
lacks all "HttpExchangeTest.Plain"
lacks all "an earlier run's reason"

step "a failed Linux test: the summary names where the run stopped, the status is kept"
run failed CTEST_FAIL=8 LINUX_PACKAGE=0 --
[ "$status" = 8 ] || fail "failed: exit status $status, not 8"
has failed "Failed in the Linux tests (exit status 8): the parts after it did not run."
not_called failed windows
has failed "  proxy_refusal_end_to_end: needs root (a hosts file of its own)"

echo "PASS"
