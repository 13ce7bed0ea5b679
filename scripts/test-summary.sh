# shellcheck shell=bash
# The test command's closing summary, sourced by scripts/test.sh: every part left out and every
# test skipped, each with its reason. A part is left out by its variable. A part outside CTest
# (the Debian package, scripts/windows.sh) writes why it skips something to the file TEST_SKIPS
# names; inside CTest's log a shell test says why on a line of its own starting "SKIPPED: ",
# and GoogleTest's GTEST_SKIP gives its message after the "Skipped" line.

summary_left_out=()

# left_out WHAT WHY: a part of the run that does not run this time.
left_out() {
  summary_left_out+=("$1: $2")
}

# skipped_in_ctest_log LOG: "TEST: REASON" for each skip in a CTest LastTest.log; a GoogleTest
# case is named after its test when one test runs a whole suite (the Windows suites).
skipped_in_ctest_log() {
  awk '
    { sub(/\r$/, "") }
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); gcase = ""; pending = 0; next }
    /^\[ RUN      \] / { gcase = substr($0, 14); next }
    /^SKIPPED: / { print test ": " substr($0, 10); next }
    /: Skipped$/ { pending = 1; next }
    pending && NF {
      pending = 0
      reason = $0 ~ /^\[  SKIPPED \]/ ? "no reason given" : $0
      print (gcase != "" && gcase != test ? test " (" gcase ")" : test) ": " reason
    }
  ' "$1" | awk '!seen[$0]++'
}

# print_summary STATUS STAGE SKIPS LOG...: the summary of a run that ended with STATUS during
# STAGE. SKIPS holds the skips of the parts outside CTest, as "PART: REASON" lines; each LOG is
# the CTest log of a part that ran (one it did not reach is missing).
print_summary() {
  local status=$1 stage=$2 skips=$3
  shift 3
  local skipped=() line log
  if [ -f "$skips" ]; then
    while IFS= read -r line; do skipped+=("$line"); done <"$skips"
  fi
  for log; do
    [ -f "$log" ] || continue
    while IFS= read -r line; do skipped+=("$line"); done < <(skipped_in_ctest_log "$log")
  done
  echo "=== Summary"
  if [ "$status" -ne 0 ]; then
    echo "Failed in $stage (exit status $status): the parts after it did not run."
  fi
  if [ ${#summary_left_out[@]} -eq 0 ]; then
    echo "Left out: nothing."
  else
    echo "Left out:"
    printf '  %s\n' "${summary_left_out[@]}"
  fi
  if [ ${#skipped[@]} -eq 0 ]; then
    echo "Skipped: nothing."
  else
    echo "Skipped, whole or in part:"
    printf '  %s\n' "${skipped[@]}"
  fi
}
