#!/usr/bin/env bash
# The real program, end to end: under a private Xvfb, against the demo store over HTTPS, with
# a private data home and a stand-in browser (`xdg-open` on PATH, which records the address
# it is given). One device goes through the whole flow:
#   first run -> registration; REGISTRA hands the registration address to the browser;
#   the address is visited -> next run shows active; store stopped -> the stored state;
#   Alt+R -> PRESSED, store record forgotten, RESETTED dialog, only `mac` left locally;
#   next run -> registration again; --expire -> the window-over message.
# Every wait polls a condition with a deadline; every process started here is ended on exit.
# With E2E_SCREENSHOT_DIR set, the window is saved there in each state.
#
# usage: program_e2e.sh PROGRAM DEMO_STORE PORT TEST_CA_PEM
set -euo pipefail
program=$1 store=$2 port=$3 ca=$4
deadline_s=${E2E_DEADLINE_S:-30}
shots=${E2E_SCREENSHOT_DIR:-}
base="https://127.0.0.1:$port"
started=$SECONDS

work=$(mktemp -d)
pids=()
store_pid="" program_pid=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log "$work"/*.out; do
    [ -f "$log" ] && { echo "--- ${log##*/}"; tail -n 40 "$log"; }
  done
  exit 1
}
step() { echo "== $*"; }

# wait_for WHAT COMMAND...: runs COMMAND until it succeeds, failing after the deadline.
wait_for() {
  local what=$1 end=$((SECONDS + deadline_s))
  shift
  until "$@"; do
    ((SECONDS < end)) || fail "no $what within ${deadline_s}s"
    sleep 0.1
  done
}

now_ms() { date +%s%3N; }

# The identifier as the program places it in an address: every byte but A-Z a-z 0-9 - . _ ~
# as %XX.
percent_encode() {
  local LC_ALL=C text=$1 out="" c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      [A-Za-z0-9._~-]) out+=$c ;;
      *) printf -v c '%%%02X' "'$c"; out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

# --- the display, the browser stand-in, the environment ---------------------------------
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t "$deadline_s" -u "$fd" display || fail "Xvfb did not start"
export DISPLAY=":$display"

mkdir -p "$work/bin" "$work/home" "$work/data"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/browser.log"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0
# No desktop session: Qt hands addresses to xdg-open.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
prefs="$XDG_DATA_HOME/vorudazo-moltiva/preferences.json"
records="$work/store.json"

# --- the demo store -------------------------------------------------------------------------
store_ready() {
  kill -0 "$store_pid" 2>/dev/null || fail "the demo store exited"
  (($(grep -c "listening on $base" "$work/store.log") > store_starts))
}
touch "$work/store.log"
start_store() {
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

# --- the program ------------------------------------------------------------------------------
# start_program NAME: starts a run with its console in NAME.out and waits for its window.
start_program() {
  run=$1
  "$program" >"$work/$run.out" 2>"$work/$run.log" &
  program_pid=$!
  pids+=("$program_pid")
  wid=$(timeout "$deadline_s" xdotool search --sync --onlyvisible --name '^Vorudazo Moltiva$' | head -n1) ||
    fail "$run: no window"
}
# A sanitizer report (in the sanitizer builds) fails the test even when the flow went on.
no_sanitizer_report() {
  ! grep -qE 'runtime error:|ERROR: (Address|Leak)Sanitizer' "$1" || fail "sanitizer report in ${1##*/}"
}
stop_program() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  no_sanitizer_report "$work/$run.log"
}
console_has() { grep -qxF -- "$1" "$work/$run.out"; }
# The record the lookup logged (its text form), once it is there.
record_logged() { grep -qE '^ActivationData\{' "$work/$run.out"; }
logged_record() {
  wait_for "$run: record on the console" record_logged
  grep -m1 -E '^ActivationData\{' "$work/$run.out"
}
expect_record() { # ACTIVE [FIRST_ACTIVATION]
  local line
  line=$(logged_record)
  [[ $line =~ ^ActivationData\{firstActivation:\ (-?[0-9]+),\ active:\ (true|false)\}$ ]] ||
    fail "$run: malformed record line: $line"
  [ "${BASH_REMATCH[2]}" = "$1" ] || fail "$run: expected active: $1, got $line"
  record_first=${BASH_REMATCH[1]}
  if [ $# -gt 1 ]; then [ "$record_first" = "$2" ] || fail "$run: expected firstActivation $2, got $line"; fi
}

prefs_are() { [ -f "$prefs" ] && [ "$(cat "$prefs")" = "$1" ]; }
expect_prefs() { wait_for "$run: preference file $1" prefs_are "$1"; }

# --- what the screen shows ------------------------------------------------------------------
# The filled buttons share the logo's green (#81D842): the largest green area is the button
# when there is one. The ticket button is much wider than REGISTRA. The progress indicator is
# drawn in the theme's highlight green (#4CAF50).
grab() { import -window "$wid" "$work/screen.png" 2>/dev/null; }
green_button() { # prints "W H CX CY" of the largest #81D842 area, or nothing
  convert "$work/screen.png" -fuzz 3% -fill black +opaque '#81D842' -fill white -opaque '#81D842' \
    -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
    awk '$NF ~ /255,255,255|white/ { split($2, g, /[x+]/); area = $4 + 0;
           if (area > best) { best = area; out = g[1] " " g[2] " " int(g[3] + g[1] / 2) " " int(g[4] + g[2] / 2) } }
         END { if (best > 5000) print out }'
}
highlight_pixels() {
  convert "$work/screen.png" -fuzz 3% -fill black +opaque '#4CAF50' -fill white -opaque '#4CAF50' \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
screen_state() {
  grab || { echo none; return; }
  local button width
  button=$(green_button)
  if [ -n "$button" ]; then
    read -r width _ <<<"$button"
    if ((width > 280)); then echo active; else echo registration; fi
  elif (($(highlight_pixels) == 0)); then
    echo window-over
  else
    echo waiting
  fi
}
shows() { [ "$(screen_state)" = "$1" ]; }
# expect_screen STATE: waits for it; a button's centre is then in button_x, button_y.
expect_screen() {
  wait_for "$run: $1 message on screen" shows "$1"
  read -r _ _ button_x button_y <<<"$(green_button)"
  [ -z "$shots" ] || cp "$work/screen.png" "$shots/$1.png"
}

# ===============================================================================================
step "first run: the store records the device; the screen asks to register"
start_store
before=$(now_ms)
start_program first
expect_record false
after=$(now_ms)
((record_first >= before && record_first <= after)) ||
  fail "first: firstActivation $record_first is not the moment of the first lookup"
first_activation=$record_first
wait_for "first: preference file" test -s "$prefs"
[[ $(cat "$prefs") =~ ^\{\"moltiva\.mac\":\"([^\"]+)\", ]] || fail "first: no mac in $(cat "$prefs")"
mac=${BASH_REMATCH[1]}
expect_prefs "{\"moltiva.mac\":\"$mac\",\"moltiva.firstActivation\":$first_activation,\"moltiva.active\":false}"
# The identifier is all another local user would need to reset this device at the store.
modes="$(stat -c %a "${prefs%/*}") $(stat -c %a "$prefs")"
[ "$modes" = "700 600" ] || fail "first: folder and file modes are $modes under umask $(umask), not 700 600"
console_has "$mac" || fail "first: identifier not logged"
encoded=$(percent_encode "$mac")
grep -qF "GET /wp-json/devices/v1/get?mac=$encoded -> 200" "$work/store.log" || fail "first: store saw no lookup"
expect_screen registration

step "REGISTRA hands the registration address to the browser"
xdotool mousemove --window "$wid" "$button_x" "$button_y" click 1
wait_for "address in the browser" test -s "$work/browser.log"
registration="$base/attiva-garanzia/?mac=$encoded"
[ "$(cat "$work/browser.log")" = "$registration" ] ||
  fail "browser got '$(cat "$work/browser.log")', expected '$registration'"
stop_program

step "the browser visits the registration page"
page=$(curl --silent --show-error --fail --max-time "$deadline_s" --cacert "$ca" "$registration") ||
  fail "registration page not served"
grep -q '<h1>Garanzia attivata</h1>' <<<"$page" || fail "no confirmation on the page: $page"

step "next run shows the service active"
start_program registered
expect_record true "$first_activation"
expect_prefs "{\"moltiva.mac\":\"$mac\",\"moltiva.firstActivation\":$first_activation,\"moltiva.active\":true}"
expect_screen active
stop_program

step "store stopped: the run falls back to the stored state"
stop_store
start_program offline
expect_record true "$first_activation"
grep -q '^Exception ' "$work/offline.out" || fail "offline: no Exception line"
expect_screen active
stop_program

step "Alt+R resets the store's record and the local preferences"
start_store
start_program reset
expect_record true "$first_activation"
expect_screen active
xdotool mousemove --window "$wid" 400 20 windowfocus --sync "$wid"
xdotool key alt+r
wait_for "reset: PRESSED" console_has PRESSED
dialog=$(timeout "$deadline_s" xdotool search --sync --onlyvisible --name '^RESETTED$' | head -n1) ||
  fail "reset: no RESETTED dialog"
grep -qF "GET /wp-json/devices/v1/reset?mac=$encoded -> 200 (device forgotten)" "$work/store.log" ||
  fail "reset: store did not forget the device"
! grep -qF "\"$mac\"" "$records" || fail "reset: the store's file still holds the device"
expect_prefs "{\"moltiva.mac\":\"$mac\"}"
if [ -n "$shots" ]; then
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root -crop "800x600+$X+$Y" +repage "$shots/reset.png"
fi
stop_program

step "next run asks to register again"
start_program again
expect_record false
((record_first > first_activation)) || fail "again: firstActivation $record_first is not new"
expect_screen registration
stop_program

step "an expired registration window shows the window-over message"
"$store" --records "$records" --expire "$mac" >>"$work/store.log"
start_program expired
expect_record false "$record_first"
expect_screen window-over
stop_program
stop_store

echo "end-to-end flow passed in $((SECONDS - started)) s"
