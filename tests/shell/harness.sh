# shellcheck shell=bash
# The harness the shell tests and the benchmark source: a work folder and the processes they
# start, both gone on exit; a private Xvfb; `fail` with the end of the work folder's logs;
# `wait_for` a condition with a deadline.
#
# Set before sourcing: deadline_s, the seconds a wait may take (30 unless set), and poll_s,
# the seconds between its tries (0.1 unless set). After sourcing, add the id of every
# background process to `pids`. A script with more to undo defines on_stop (run once the
# processes are signalled, before they are waited for) or on_exit (run last, before the work
# folder goes).

deadline_s=${deadline_s:-30}
poll_s=${poll_s:-0.1}
work=$(mktemp -d)
pids=()

end_harness() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if declare -F on_stop >/dev/null; then on_stop; fi
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if declare -F on_exit >/dev/null; then on_exit; fi
  rm -rf "$work"
}
trap end_harness EXIT

# fail MESSAGE: prints it, then the end of every log in the work folder, and exits 1.
fail() {
  echo "FAIL: $*"
  local log
  for log in "$work"/*.log "$work"/*.out; do
    [ -f "$log" ] && { echo "--- ${log##*/}"; tail -n 40 "$log"; }
  done
  exit 1
}

step() { echo "== $*"; }

# fixed_ports PORT...: fails unless each port lies outside the kernel's ephemeral range. A port
# inside it may be any client socket's own, or held in TIME_WAIT for a minute after a test's
# many loopback connections, and a server started on it then cannot listen.
fixed_ports() {
  local low high port
  read -r low high </proc/sys/net/ipv4/ip_local_port_range || return 0
  for port; do
    ((port < low || port > high)) || fail "port $port lies in the ephemeral range $low-$high"
  done
}

# wait_for WHAT COMMAND...: runs COMMAND until it succeeds, failing after the deadline.
wait_for() {
  local what=$1 end=$((SECONDS + deadline_s))
  shift
  until "$@"; do
    ((SECONDS < end)) || fail "no $what within ${deadline_s}s"
    sleep "$poll_s"
  done
}

# needs_private_mounts WHY: exits 77 (skipped) unless this runs as root where a private mount
# namespace can be made; WHY says what the test needs them for.
needs_private_mounts() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: needs root ($1)"
    exit 77
  fi
  if ! unshare --mount true 2>/dev/null; then
    echo "SKIPPED: no private mount namespace here"
    exit 77
  fi
}

# ended PID: whether the process has ended (gone, or a child not yet waited for).
ended() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ]; }
# reap PID: waits, within the deadline, for the child PID to end; sets `code` to its exit status.
reap() {
  wait_for "the end of process $1" ended "$1"
  code=0
  wait "$1" || code=$?
}

# start_xvfb: a private X server, named by DISPLAY from then on, which ends on exit.
# -displayfd picks a free display number and reports it once the server is ready;
# -noreset keeps the server's state when a program's connection closes.
start_xvfb() {
  local fd display
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t "$deadline_s" -u "$fd" display || fail "Xvfb did not start"
  exec {fd}<&-
  export DISPLAY=":$display"
}

