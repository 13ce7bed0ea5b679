#!/usr/bin/env bash
# The real program ends within 1 s of its window's close, with exit code 0, whatever the
# network does meanwhile: a name server that never answers, a store that never speaks, a store
# that closes the connection made ahead (the first of each run) unread, a store that takes the
# request and never answers. With a silent name server the stored state comes after one lookup,
# not two; with the closed connection the record still arrives; the store that never answers
# gets the request once, and the stored state comes at the time limit (30 s), not at the
# deadline after a second try. Each run gets a private mount namespace with its own hosts file and
# resolv.conf; the peers (exit_peers.py) listen on loopback only.
#
# Every other way a run ends, against a store that answers: a start whose application object
# comes 20 or 200 ms late (the preloaded SHIM) never has Qt's main-thread warning and closes
# on request; SIGTERM, SIGINT and SIGHUP at a random moment from exec to 1 s after the record
# (and while a silent name server holds the lookup) end the process within 1 s by that signal,
# with the stored pair whole or absent and no temporary file left after the next start; the X
# server gone under a pending transfer ends it within 2 s without an abort.
#
# usage: program_exit_e2e.sh PROGRAM PORT CERT KEY [SHIM]
#   PROGRAM: built against https://store.moltiva.test:PORT, trusting the test CA.
#   SHIM: the preloaded library that delays QApplication's constructor; without it (the
#   sanitizer builds, whose runtime must be loaded first) the late starts are left out.
# With SOAK_RUNS=N each scenario runs N times and every exit is counted instead of the first
# failure ending the script; a line per scenario gives the runs, the exit codes other than 0
# and the slowest exit (tests/soak/transfer_soak.sh). The store that never answers is left out
# then: each of its runs waits out the time limit.
set -euo pipefail
program=$1 port=$2 cert=$3 key=$4 shim=${5:-}
deadline_s=${E2E_DEADLINE_S:-30}
runs=${SOAK_RUNS:-1}
signal_runs=${SIGNAL_RUNS:-2}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/harness.sh"
source "$here/flow_checks.sh"
fixed_ports "$port"
name=store.moltiva.test
dns=127.0.0.44

now_ms() { date +%s%3N; }

# The silent name server needs port 53, and the namespace its own resolv.conf.
needs_private_mounts "a name server on port 53 of $dns, private mounts"

start_xvfb
mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0
unset https_proxy HTTPS_PROXY http_proxy HTTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# in_namespace NAME HOSTS_LINE RESOLV_OPTIONS: writes $work/NAME, which runs the program with
# /etc/hosts holding localhost and HOSTS_LINE, and resolv.conf naming the silent name server.
in_namespace() {
  printf '%s\n' "127.0.0.1 localhost" "$2" >"$work/$1.hosts"
  printf '%s\n' "nameserver $dns" "options $3" >"$work/$1.resolv"
  local binds='mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/resolv.conf && exec "$3"'
  printf '#!/bin/bash\nexec unshare --mount sh -c %q sh %q %q %q\n' "$binds" \
    "$work/$1.hosts" "$work/$1.resolv" "$program" >"$work/$1"
  chmod +x "$work/$1"
}

# start_peer NAME ARGS...: starts exit_peers.py with its log in $work/NAME.peer, once ready.
start_peer() {
  local peer=$1
  shift
  python3 "$here/exit_peers.py" "$@" "$work/$peer.peer" >"$work/$peer.peer.log" 2>&1 &
  peer_pid=$!
  pids+=("$peer_pid")
  wait_for "$peer ready" grep -qs '^ready$' "$work/$peer.peer"
}
stop_peer() { kill "$peer_pid"; wait "$peer_pid" 2>/dev/null || true; }

start_run() { # NAME: the wrapper of that name, until its window is on screen
  launched=$(now_ms)
  program="$work/$1" launch_program "$1"
}

# close_run: asks the window to close, as a window manager's button does, and expects the
# process gone within 1 s with exit code 0 (when soaking, counts it in $work/exits).
close_run() {
  local asked took
  asked=$(python3 "$here/close_window.py" "$wid") || fail "$run: the close request was not sent"
  reap "$program_pid"
  took=$(($(now_ms) - asked))
  if ((runs > 1)); then
    echo "$run $code $took" >>"$work/exits"
    return
  fi
  echo "$run: the process ended $took ms after the close request, exit code $code"
  ((code == 0)) || fail "$run: exit code $code"
  ((took <= 1000)) || fail "$run: the process ended $took ms after the close request, not within 1 s"
  no_sanitizer_report "$work/$run.log"
}

# repeat SCENARIO: runs the scenario's function once, or SOAK_RUNS times with a summary.
repeat() {
  local i
  for ((i = 0; i < runs; i++)); do "$1"; done
  if ((runs > 1)); then
    awk -v s="${1//_/-}" '$1 == s { n++; if ($2 != 0) bad++; if ($3 > slow) slow = $3; if ($3 > 1000) late++ }
      END { printf "soak %s: %d runs, %d exit codes other than 0, %d over 1 s, slowest exit %d ms\n",
            s, n, bad, late, slow }' "$work/exits"
  fi
}

# more_than FILE PATTERN N: whether FILE has more than N lines starting with PATTERN.
more_than() { (($(grep -c "^$2" "$1") > $3)); }

one_lookup() {
  local before queries took
  before=$(grep -c '^query' "$work/dns.peer") || true
  start_run one-lookup
  wait_for "one-lookup: the record" record_logged
  took=$(($(now_ms) - launched))
  queries=$(($(grep -c '^query' "$work/dns.peer") - before))
  echo "one-lookup: the stored state $took ms after the start, the name server asked $queries times"
  grep -qxF "Exception Host $name not found" "$work/one-lookup.out" ||
    fail "one-lookup: no 'Exception Host $name not found' line"
  # One lookup asks for both address families once (3 s); a second would ask again and take 6 s.
  ((queries <= 2)) || fail "one-lookup: $queries queries, more than one lookup's"
  ((took < 6000)) || fail "one-lookup: the stored state came after $took ms, as after two lookups"
  close_run
}

pending_lookup() {
  local before
  before=$(grep -c '^query' "$work/dns.peer") || true
  start_run pending-lookup
  wait_for "pending-lookup: a query" more_than "$work/dns.peer" query "$before"
  close_run
}

silent_store() {
  local before
  before=$(grep -c '^connection' "$work/silent.peer") || true
  start_run silent-store
  wait_for "silent-store: a connection" more_than "$work/silent.peer" connection "$before"
  close_run
}

closing_store() {
  start_run closing-store
  wait_for "closing-store: the record" record_logged
  grep -qE '^ActivationData\{.*active: true' "$work/closing-store.out" ||
    fail "closing-store: the record is not the store's: $(grep '^ActivationData' "$work/closing-store.out")"
  ! grep -q '^Exception' "$work/closing-store.out" ||
    fail "closing-store: $(grep '^Exception' "$work/closing-store.out")"
  close_run
}

# --- the start-up race, signals and the display's end -------------------------------------
prefs_dir() { echo "$XDG_DATA_HOME/vorudazo-moltiva"; }
fresh_data_home() { rm -rf "$work/data"; mkdir -p "$work/data"; }
no_main_thread_warning() {
  ! grep -q 'not created in the main() thread' "$work/$run.log" ||
    fail "$run: $(grep -m1 'main() thread' "$work/$run.log")"
}

# late_start DELAY_MS: QApplication's constructor DELAY_MS late; the record, no main-thread
# warning, and the window closed on request within 1 s.
late_start() {
  export LD_PRELOAD=$shim SLOW_APPLICATION_START_MS=$1
  start_run "late-start-$1"
  unset LD_PRELOAD SLOW_APPLICATION_START_MS
  wait_for "$run: the record" record_logged
  no_main_thread_warning
  close_run
}

# plain_start: the same without a delay (the soak starts it many times beside a busy core).
plain_start() {
  start_run plain-start
  wait_for "plain-start: the record" record_logged
  no_main_thread_warning
  close_run
}

# pair_whole FILE: the stored firstActivation and active both there or both absent, in a file
# that is whole JSON (or no file at all).
pair_whole() {
  [ -f "$1" ] || return 0
  python3 -c '
import json, sys
names = {name[8:] for name in json.load(open(sys.argv[1]))}
sys.exit(("firstActivation" in names) != ("active" in names))' "$1"
}
strays() { find "$(prefs_dir)" -mindepth 1 ! -name preferences.json 2>/dev/null; }

# end_by_signal WRAPPER SIGNAL LATEST_MS: a fresh data home, SIGNAL at a random moment within
# LATEST_MS of the start; the process gone within 1 s by that signal (its default action,
# raised again after the orderly end), the pair whole, and after a next start (whose load
# clears what a killed save left) no stray file.
end_by_signal() {
  local wrapper=$1 signal=$2 at=$(((RANDOM * 32768 + RANDOM) % $3)) sent took expected
  run=$wrapper-$signal
  fresh_data_home
  # A script's background command starts with SIGINT ignored, and the program keeps a signal
  # it was started ignoring (as nohup's SIGHUP): this one starts as from a terminal.
  env --default-signal=HUP,INT,TERM "$work/$wrapper" >"$work/$run.out" 2>"$work/$run.log" &
  program_pid=$!
  pids+=("$program_pid")
  # The moment is chosen, not waited for: whatever the program is doing then, it ends the same.
  sleep "$((at / 1000)).$(printf '%03d' $((at % 1000)))"
  sent=$(now_ms)
  kill -s "$signal" "$program_pid"
  reap "$program_pid"
  took=$(($(now_ms) - sent))
  expected=$((128 + $(kill -l "$signal")))
  echo "$run: $signal at $at ms, gone $took ms later, exit status $code"
  ((code == expected)) || fail "$run: exit status $code, not $expected ($signal's own)"
  ((took <= 1000)) || fail "$run: gone $took ms after $signal, not within 1 s"
  no_sanitizer_report "$work/$run.log"
  no_main_thread_warning
  pair_whole "$(prefs_dir)/preferences.json" ||
    fail "$run: the stored pair is split: $(cat "$(prefs_dir)/preferences.json")"
  if [ -n "$(strays)" ]; then
    start_run "$wrapper"
    run=$wrapper-$signal-next
    wait_for "$run: the identifier" test -s "$work/$wrapper.out"
    close_run
    [ -z "$(strays)" ] || fail "$run: left after the next start: $(strays)"
  fi
}

# measure_record: record_ms, how long the record takes from the start.
measure_record() {
  fresh_data_home
  start_run answering
  wait_for "answering: the record" record_logged
  record_ms=$(($(now_ms) - launched))
  echo "answering: the record $record_ms ms after the start"
  close_run
}

# display_gone: the X server ends while the store holds the handshake; the process ends
# within 2 s, by itself (exit status 1, as Qt's), not by a signal (an abort, a crash).
display_gone() {
  local xvfb gone took before
  before=$(grep -c '^connection' "$work/silent.peer") || true
  start_xvfb
  xvfb=${pids[-1]}
  start_run display-gone
  wait_for "display-gone: a connection" more_than "$work/silent.peer" connection "$before"
  gone=$(now_ms)
  kill "$xvfb"
  reap "$program_pid"
  took=$(($(now_ms) - gone))
  echo "display-gone: the process ended $took ms after the X server, exit status $code"
  ((code == 1)) || fail "display-gone: exit status $code, not 1"
  ((took <= 2000)) || fail "display-gone: ended $took ms after the X server, not within 2 s"
  no_sanitizer_report "$work/$run.log"
  start_xvfb
}

step "a store that answers: late application objects, signals at random moments"
start_peer answering answering-store 127.0.0.1 "$port" "$cert" "$key"
for wrapper in late-start-20 late-start-200 plain-start answering; do
  in_namespace "$wrapper" "127.0.0.1 $name" "timeout:1 attempts:1"
done
if [ -n "$shim" ]; then
  late_start 20
  late_start 200
else
  echo "late starts left out: no preloaded shim in this build (a sanitizer's runtime must load first)"
fi
repeat plain_start
measure_record
for ((i = 0; i < signal_runs; i++)); do
  for signal in TERM INT HUP; do end_by_signal answering "$signal" $((record_ms + 1000)); done
done
stop_peer

# The state stored by an earlier run, which a failed lookup shows.
stored_pair='{"moltiva.firstActivation":1700000000000,"moltiva.active":true}'
stored_record='ActivationData{firstActivation: 1700000000000, active: true}'

hanging_store() {
  local before asked took
  before=$(grep -c '^request' "$work/hanging.peer") || true
  mkdir -p "$XDG_DATA_HOME/vorudazo-moltiva"
  printf '%s' "$stored_pair" >"$XDG_DATA_HOME/vorudazo-moltiva/preferences.json"
  start_run hanging-store
  wait_for "hanging-store: the request" more_than "$work/hanging.peer" request "$before"
  asked=$(grep '^request' "$work/hanging.peer" | tail -n1 | sed 's/.* at //')
  # The time limit is 30 s. The wait goes past the 60 s deadline, at which a second try would
  # bring the stored state, so that the time taken tells one from the other.
  deadline_s=70 wait_for "hanging-store: the record" record_logged
  took=$(($(now_ms) - asked))
  echo "hanging-store: the stored state $took ms after the request"
  grep -qxF "$stored_record" "$work/hanging-store.out" ||
    fail "hanging-store: not the stored state: $(grep '^ActivationData' "$work/hanging-store.out")"
  grep -qxF "Exception No progress from $name for 30000 ms" "$work/hanging-store.out" ||
    fail "hanging-store: no 'Exception No progress from $name for 30000 ms' line"
  ((took <= 31000)) || fail "hanging-store: the stored state came $took ms after the request"
  close_run
}

step "a name server that never answers: signals while the lookup waits"
start_peer dns silent-dns "$dns"
in_namespace lookup-held "" "timeout:10 attempts:2"
for ((i = 0; i < signal_runs; i++)); do
  for signal in TERM INT HUP; do end_by_signal lookup-held "$signal" 1500; done
done

step "a name server that never answers: the stored state after one lookup"
in_namespace one-lookup "" "timeout:3 attempts:1"
repeat one_lookup

step "a name server that never answers: closing while the lookup waits"
in_namespace pending-lookup "" "timeout:10 attempts:2"
repeat pending_lookup
stop_peer

step "a store that never speaks: closing while the handshake waits"
start_peer silent silent-store 127.0.0.1 "$port"
in_namespace silent-store "127.0.0.1 $name" "timeout:1 attempts:1"
repeat silent_store
in_namespace display-gone "127.0.0.1 $name" "timeout:1 attempts:1"
step "the X server gone while the store holds the handshake"
display_gone
stop_peer

step "a store that closes the connection made ahead: the request goes on a new one"
start_peer closing dropping-store 127.0.0.1 "$port" "$cert" "$key"
in_namespace closing-store "127.0.0.1 $name" "timeout:1 attempts:1"
repeat closing_store
[ "$(grep -c '^dropped' "$work/closing.peer")" = "$runs" ] ||
  fail "closing-store: the store did not drop one connection a run"
[ "$(grep -c '^request GET /wp-json/devices/v1/get' "$work/closing.peer")" = "$runs" ] ||
  fail "closing-store: the store did not see exactly one lookup a run"
stop_peer

if ((runs == 1)); then
  step "a store that takes the request and never answers: the stored state at the time limit"
  start_peer hanging hanging-store 127.0.0.1 "$port" "$cert" "$key"
  in_namespace hanging-store "127.0.0.1 $name" "timeout:1 attempts:1"
  hanging_store
  [ "$(grep -c '^request GET /wp-json/devices/v1/get' "$work/hanging.peer")" = 1 ] ||
    fail "hanging-store: the store did not get exactly one request"
  stop_peer
fi
echo "PASS"
