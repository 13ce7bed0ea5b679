# shellcheck shell=bash
# What the Linux and the Windows end-to-end flows share, sourced after tests/shell/harness.sh:
# a stand-in browser, the demo store started and stopped, the program's console lines (the
# Windows program ends them with CR LF), its preference file and the green button on its
# screen.
#
# The flow sets: store (the demo store), records (its records file), port, base (the store's
# address), prefs (the preference file), run (the current run's name: its console is
# $work/$run.out) and wid (the program's window).

# use_browser_stand_in: `xdg-open` first on PATH records each address it is given, one a line,
# in $work/browser.log.
use_browser_stand_in() {
  mkdir -p "$work/bin"
  cat >"$work/bin/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$*" >>"$work/browser.log"
SH
  chmod +x "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH"
}

# --- the demo store -------------------------------------------------------------------------
store_pid=""
# A sanitizer report (in the sanitizer builds) fails the test even when the flow went on.
no_sanitizer_report() {
  ! grep -qE 'runtime error:|ERROR: (Address|Leak)Sanitizer' "$1" || fail "sanitizer report in ${1##*/}"
}
store_ready() {
  kill -0 "$store_pid" 2>/dev/null || fail "the demo store exited"
  (($(grep -c "listening on $base" "$work/store.log") > store_starts))
}
start_store() {
  fixed_ports "$port"
  touch "$work/store.log"
  store_starts=$(grep -c "listening on $base" "$work/store.log" || true)
  "$store" --records "$records" --port "$port" >>"$work/store.log" 2>&1 &
  store_pid=$!
  pids+=("$store_pid")
  wait_for "demo store listening on $base" store_ready
}
stop_store() {
  kill "$store_pid"
  wait "$store_pid" 2>/dev/null || true
  no_sanitizer_report "$work/store.log"
}

# --- the Linux program ----------------------------------------------------------------------
# launch_program NAME: starts $program with its console in NAME.out, until its window is on
# screen; stop_program ends it. The Windows flow has its own.
launch_program() {
  run=$1
  "$program" >"$work/$run.out" 2>"$work/$run.log" &
  program_pid=$!
  pids+=("$program_pid")
  wid=$(timeout "$deadline_s" xdotool search --sync --onlyvisible --name '^Vorudazo Moltiva$' | head -n1) ||
    fail "$run: no window"
}
stop_program() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  no_sanitizer_report "$work/$run.log"
}

# --- the console and the preference file ------------------------------------------------------
console_lines() { tr -d '\r' <"$work/$run.out"; }
console_has() { grep -qxF -- "$1" <(console_lines); }
# The record the lookup logged (its text form), once it is there.
record_logged() { grep -qE '^ActivationData\{' "$work/$run.out"; }
logged_record() {
  wait_for "$run: record on the console" record_logged
  console_lines | grep -m1 -E '^ActivationData\{'
}
expect_record() { # ACTIVE [FIRST_ACTIVATION]; sets record_first
  local line
  # Waited for here, not inside the substitution, where a failure's message would be lost.
  wait_for "$run: record on the console" record_logged
  line=$(logged_record)
  [[ $line =~ ^ActivationData\{firstActivation:\ (-?[0-9]+),\ active:\ (true|false)\}$ ]] ||
    fail "$run: malformed record line: $line"
  [ "${BASH_REMATCH[2]}" = "$1" ] || fail "$run: expected active: $1, got $line"
  record_first=${BASH_REMATCH[1]}
  if [ $# -gt 1 ]; then [ "$record_first" = "$2" ] || fail "$run: expected firstActivation $2, got $line"; fi
}

prefs_are() { [ -f "$prefs" ] && [ "$(cat "$prefs")" = "$1" ]; }
expect_prefs() { wait_for "$run: preference file $1" prefs_are "$1"; }

# --- the screen -------------------------------------------------------------------------------
# The filled buttons share the logo's green (#81D842): the largest green area is the button
# when there is one. The ticket button is much wider than REGISTRA.
grab() { import -window "$wid" "$work/screen.png" 2>/dev/null; }
green_button() { # prints "W H CX CY" of the largest #81D842 area, or nothing
  convert "$work/screen.png" -fuzz 3% -fill black +opaque '#81D842' -fill white -opaque '#81D842' \
    -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
    awk '$NF ~ /255,255,255|white/ { split($2, g, /[x+]/); area = $4 + 0;
           if (area > best) { best = area; out = g[1] " " g[2] " " int(g[3] + g[1] / 2) " " int(g[4] + g[2] / 2) } }
         END { if (best > 5000) print out }'
}

# start_proxy [LINE...]: a CONNECT proxy (tinyproxy) on 127.0.0.1:$proxy_port (E2E_PROXY_PORT,
# 27318) that logs each connection and request in $work/proxy.log, begun afresh. It tunnels to
# the store's port only, unless the LINEs (tinyproxy's own configuration) give its rules
# instead. Its pid is in proxy_pid; stop_proxy ends it.
start_proxy() {
  proxy_port=${E2E_PROXY_PORT:-27318}
  fixed_ports "$proxy_port"
  (($#)) || set -- "ConnectPort $port"
  printf '%s\n' "Port $proxy_port" "Listen 127.0.0.1" "Timeout 30" "MaxClients 8" \
    "LogFile \"$work/proxy.log\"" "LogLevel Connect" "$@" >"$work/proxy.conf"
  : >"$work/proxy.log"
  tinyproxy -d -c "$work/proxy.conf" >"$work/proxy.out" 2>&1 &
  proxy_pid=$!
  pids+=("$proxy_pid")
  wait_for "proxy on port $proxy_port" proxy_listening
}
proxy_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null; }
stop_proxy() {
  kill "$proxy_pid"
  wait "$proxy_pid" 2>/dev/null || true
}
