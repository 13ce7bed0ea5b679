#!/usr/bin/env bash
# A proxy that https_proxy names is never bypassed. The real program looks the store up through
# tinyproxy on 127.0.0.1 while the store (the demo store) stays reachable directly: the proxy
# refuses the tunnel (ConnectPort names another port: 403), asks for a login (BasicAuth: 407),
# or is down (nothing listens on its port). Each run starts from a stored state the test writes
# and must end on it: an "Exception Proxy 127.0.0.1:PORT ..." line naming the proxy and its
# answer, then the stored record, with nothing in the store's log (a direct attempt would be
# there) and, while the proxy runs, the CONNECT in the proxy's log. A first run without a proxy
# shows that the store does answer the program directly. The program runs in a private mount
# namespace whose own hosts file gives the store's name 127.0.0.1; the proxy never needs it.
#
# usage: proxy_refusal_e2e.sh PROGRAM DEMO_STORE PORT PROXY_PORT
#   PROGRAM: built against https://store.moltiva.test:PORT, trusting the test CA.
# Exits 77 (skipped) unless root with private mount namespaces.
set -euo pipefail
program=$1 store=$2 port=$3
export E2E_PROXY_PORT=$4
deadline_s=${E2E_DEADLINE_S:-30}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/harness.sh"
source "$here/flow_checks.sh"
fixed_ports "$port" "$E2E_PROXY_PORT"
name=store.moltiva.test
base="https://127.0.0.1:$port"

needs_private_mounts "a hosts file of its own in a private mount namespace"

mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen
# The environment alone names the proxy: no desktop's setting.
unset https_proxy HTTPS_PROXY http_proxy HTTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
prefs="$XDG_DATA_HOME/vorudazo-moltiva/preferences.json"
records="$work/store.json"

printf '%s\n' "127.0.0.1 localhost" "127.0.0.1 $name" >"$work/hosts"
printf '#!/bin/bash\nexec unshare --mount sh -c %q sh %q %q\n' \
  'mount --bind "$1" /etc/hosts && exec "$2"' "$work/hosts" "$program" >"$work/program"
chmod +x "$work/program"

# The stored state each run starts from: a registration started 5 days ago, then activated.
stored_first=$(($(date +%s%3N) - 5 * 86400000))
seed_prefs() {
  rm -rf "${prefs%/*}"
  mkdir -m 700 "${prefs%/*}"
  printf '{"moltiva.mac":"proxy-e2e-device","moltiva.firstActivation":%s,"moltiva.active":true}' \
    "$stored_first" >"$prefs"
}

store_lookups() { grep -c 'GET /wp-json/devices/v1/get' "$work/store.log" || true; }

# run_program NAME [PROXY]: one run (console in NAME.out), https_proxy naming PROXY if given,
# until its record line; the program is then ended.
run_program() {
  run=$1
  seed_prefs
  if [ $# -gt 1 ]; then
    https_proxy=$2 "$work/program" >"$work/$run.out" 2>"$work/$run.log" &
  else
    "$work/program" >"$work/$run.out" 2>"$work/$run.log" &
  fi
  local program_pid=$!
  pids+=("$program_pid")
  wait_for "$run: record on the console" record_logged
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  no_sanitizer_report "$work/$run.log"
}

# refused NAME EXCEPTION_START [PROXY_RUNS]: a run through the proxy ends on the stored state,
# its Exception line starting so; the store saw nothing, and a running proxy the CONNECT.
refused() {
  local before exception
  before=$(store_lookups)
  run_program "$1" "http://127.0.0.1:$E2E_PROXY_PORT"
  exception=$(console_lines | grep -m1 '^Exception ') || fail "$run: no Exception line"
  [[ $exception == "$2"* ]] || fail "$run: '$exception' does not start with '$2'"
  echo "$run: $exception"
  expect_record true "$stored_first"
  [ "$(store_lookups)" = "$before" ] || fail "$run: the store was asked directly, bypassing the proxy"
  if [ "${3:-}" = proxy-runs ]; then
    grep -qF "CONNECT $name:$port HTTP/1.1" "$work/proxy.log" || fail "$run: no CONNECT in the proxy's log"
  fi
}

step "no proxy: the store answers the program directly"
start_store
run_program direct
expect_record false
direct_lookup() { [ "$(store_lookups)" = 1 ]; }
wait_for "direct: the lookup in the store's log" direct_lookup

proxy="Proxy 127.0.0.1:$E2E_PROXY_PORT"
step "a proxy that refuses the tunnel (403): the stored state, the store not asked"
start_proxy "ConnectPort $((port + 1))"
refused refusing-proxy "Exception $proxy refused the tunnel: 403 Access violation" proxy-runs
stop_proxy

step "a proxy that asks for a login (407): the stored state, the store not asked"
start_proxy "ConnectPort $port" "BasicAuth moltiva secret"
refused login-proxy \
  "Exception $proxy refused the tunnel: 407 Proxy Authentication Required; no credentials are ever sent" \
  proxy-runs
stop_proxy

step "a proxy that is down: the stored state, the store not asked"
refused proxy-down "Exception $proxy refused the connection"
stop_store
echo "PASS"
