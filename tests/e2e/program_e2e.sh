#!/usr/bin/env bash
# The real program, end to end: under a private Xvfb, against the demo store over HTTPS, with
# a private data home and a stand-in browser (`xdg-open` on PATH, which records the address
# it is given). One device goes through the whole flow:
#   first run -> registration; REGISTRA hands the registration address to the browser;
#   the address is visited -> next run shows active; store stopped -> the stored state;
#   Alt+R -> PRESSED, store record forgotten, RESETTED dialog, only `mac` left locally;
#   next run -> registration again; --expire -> the window-over message. One run goes through
#   a CONNECT proxy (tinyproxy on 127.0.0.1) named by https_proxy; one, of the same program
#   built against the store's name, finds the name's first address silent.
# Every wait polls a condition with a deadline; every process started here is ended on exit.
# With E2E_SCREENSHOT_DIR set, the window is saved there in each state.
#
# usage: program_e2e.sh PROGRAM DEMO_STORE PORT TEST_CA_PEM NAMED_PROGRAM
#   NAMED_PROGRAM: the program built against https://store.moltiva.test:PORT.
set -euo pipefail
program=$1 store=$2 port=$3 ca=$4 named_program=$5
deadline_s=${E2E_DEADLINE_S:-30}
shots=${E2E_SCREENSHOT_DIR:-}
base="https://127.0.0.1:$port"
started=$SECONDS

source "$(dirname "$0")/../shell/harness.sh"
source "$(dirname "$0")/flow_checks.sh"
program_pid=""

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
start_xvfb

use_browser_stand_in
mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0
# No desktop session: Qt hands addresses to xdg-open.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
prefs="$XDG_DATA_HOME/vorudazo-moltiva/preferences.json"
records="$work/store.json"

# --- the program ------------------------------------------------------------------------------
# start_program NAME and stop_program: flow_checks.sh.
start_program() { launch_program "$1"; }

# --- what the screen shows ------------------------------------------------------------------
# Buttons by grab and green_button (flow_checks.sh). The progress indicator is drawn in the
# theme's highlight green (#4CAF50).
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

step "through the proxy the environment names, the record arrives"
start_proxy
export https_proxy="http://127.0.0.1:$proxy_port"
start_program proxied
unset https_proxy
expect_record true "$first_activation"
grep -qF "CONNECT 127.0.0.1:$port HTTP/1.1" "$work/proxy.log" || fail "proxied: no CONNECT through the proxy"
stop_program
kill "$proxy_pid"

step "the store's name with a silent first address: the next address answers within 3 s"
# The run gets a private mount namespace with a hosts file of its own, where the name has
# 127.0.0.2, a black hole (a listener whose full accept queue drops every new SYN, as a dead
# route does), and 127.0.0.1, the store; and a gai.conf that puts 127.0.0.2 first, as the
# system's own order may put a dead address.
if [ "$(id -u)" = 0 ]; then namespace=(unshare --mount); else namespace=(unshare --map-root-user --mount); fi
if ! "${namespace[@]}" true 2>/dev/null || [ ! -f /etc/gai.conf ]; then
  echo "SKIPPED: no private mount namespace here, or no /etc/gai.conf to stand in for"
else
  printf '%s\n' "127.0.0.2 store.moltiva.test" "127.0.0.1 store.moltiva.test" >"$work/hosts"
  printf 'precedence %s\n' "::ffff:127.0.0.2/128 100" "::1/128 50" "::/0 40" "2002::/16 30" \
    "::/96 20" "::ffff:0:0/96 10" >"$work/gai.conf"
  python3 - 127.0.0.2 "$port" "$work/black-hole.ready" >"$work/black-hole.log" 2>&1 <<'PY' &
import signal, socket, sys
host, port, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((host, port))
listener.listen(0)
# A backlog of 0 still queues one connection: the first filler fills it, and the SYNs of the
# second and of every later one are dropped.
fillers = [socket.socket() for _ in range(2)]
for filler in fillers:
    filler.setblocking(False)
    filler.connect_ex((host, port))
try:
    socket.create_connection((host, port), timeout=1).close()
    sys.exit("the black hole answered a connection")
except socket.timeout:
    pass
open(ready, "w").close()
signal.pause()
PY
  pids+=($!)
  wait_for "black hole on 127.0.0.2:$port" test -e "$work/black-hole.ready"
  binds='mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/gai.conf'
  first=$("${namespace[@]}" sh -c "$binds"' && getent ahosts store.moltiva.test' sh "$work/hosts" \
    "$work/gai.conf" | awk 'NR==1 {print $1}')
  [ "$first" = 127.0.0.2 ] || fail "named: the lookup gives $first first, not the black hole"
  printf '#!/bin/bash\nexec %s sh -c %q sh %q %q %q\n' "${namespace[*]}" "$binds"' && exec "$3"' \
    "$work/hosts" "$work/gai.conf" "$named_program" >"$work/named-program"
  chmod +x "$work/named-program"
  saved_program=$program program=$work/named-program poll_s=0.02
  launched=$(now_ms)
  start_program named
  expect_record true "$first_activation"
  took=$(($(now_ms) - launched))
  program=$saved_program poll_s=0.1
  echo "record $took ms after the program's start"
  # The second address is tried 2 s after the first: sooner, the first was not tried. Later
  # than 3 s after the lookup began (which the start precedes by well under a second), the
  # silent address held it up.
  ((took >= 2000 && took <= 4000)) ||
    fail "named: the record came $took ms after the program's start, not within 2-4 s"
  expect_screen active
  stop_program
fi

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
# The title a window manager shows is the UTF-8 one; nothing may be appended to it.
[ "$(xprop -id "$dialog" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "RESETTED"' ] ||
  fail "reset: the dialog is titled $(xprop -id "$dialog" _NET_WM_NAME)"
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
