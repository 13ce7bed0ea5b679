#!/usr/bin/env bash
# The Windows program, end to end, under Wine on a private Xvfb, against the demo store (the
# Linux build) over HTTPS, with a stand-in browser: Wine hands addresses to the host's
# `xdg-open`, which here is a recorder first on PATH. One device goes through:
#   first run -> record on the console, window title and size, preference file,
#   registration message; REGISTRA hands the registration address to the browser;
#   Internet Options name a proxy (tinyproxy on 127.0.0.1) -> the record comes through it;
#   that proxy refuses the tunnel -> the stored state, the proxy named on the console, the
#   store (reachable directly) not asked;
#   store stopped -> the stored state and an Exception line;
#   Alt+R -> PRESSED, the store's record gone, the window titled exactly RESETTED, only `mac`
#   left; the session's end (wineboot --end-session) -> the program ends, its file whole.
# Every wait polls a condition with a deadline. With E2E_SCREENSHOT_DIR set, the window is
# saved there as windows-registration.png and windows-reset.png.
#
# usage: windows_program_e2e.sh PROGRAM.exe DEMO_STORE PORT TEST_CA_PEM WINE_PREFIX WINDOW_TITLES.exe
# The program's DLLs come from WINEPATH. Exits 77 (skipped) without Wine or a demo store.
set -euo pipefail
source "$(dirname "$0")/../shell/fixed_layout.sh"
program=$1 store=$2 port=$3 ca=$4 prefix=$5 titles=$6
deadline_s=${E2E_DEADLINE_S:-60}
shots=${E2E_SCREENSHOT_DIR:-}
base="https://127.0.0.1:$port"
# The program's build names the store as localhost (the proxy step says why).
store_url="https://localhost:$port"
started=$SECONDS

[ -x "$store" ] || { echo "SKIPPED: no demo store built for this machine at '$store'"; exit 77; }
poll_s=0.2
source "$(dirname "$0")/../shell/harness.sh"
source "$(dirname "$0")/../shell/wine.sh"
source "$(dirname "$0")/flow_checks.sh"
program_pid=""

# --- the display, the browser stand-in --------------------------------------------------------
start_xvfb
use_browser_stand_in

user=$(id -un)
prefs_dir="$prefix/drive_c/users/$user/AppData/Roaming/Moltiva/Vorudazo Moltiva"
prefs="$prefs_dir/preferences.json"
rm -rf "$prefs_dir"
records="$work/store.json"

# --- the program ------------------------------------------------------------------------------
start_program() { # NAME: console in NAME.out; waits for the window
  run=$1
  "$wine" "$program" >"$work/$run.out" 2>"$work/$run.log" &
  program_pid=$!
  pids+=("$program_pid")
  wait_for "$run: window" main_window
}
main_window() {
  wid=$(xdotool search --onlyvisible --name '^Vorudazo Moltiva$' 2>/dev/null | head -n1)
  [ -n "$wid" ]
}
stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  "$wineserver" -w
}
# REGISTRA is the narrow green button (green_button in flow_checks.sh).
shows_registration() {
  grab || return 1
  local button width
  button=$(green_button)
  [ -n "$button" ] || return 1
  read -r width _ <<<"$button"
  ((width <= 280))
}

# ===============================================================================================
step "first run: record, window, preference file, registration message"
start_store
start_program first
expect_record false
first_activation=$record_first
# Wine gives its X window no size hints for a window Windows may not resize, so the size is
# read from the window itself.
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH x $HEIGHT" = "800 x 600" ] || fail "first: the window is $WIDTH x $HEIGHT, not 800 x 600"
wait_for "first: preference file" test -s "$prefs"
[[ $(cat "$prefs") =~ ^\{\"moltiva\.mac\":\"([^\"]+)\", ]] || fail "first: no mac in $(cat "$prefs")"
mac=${BASH_REMATCH[1]}
expect_prefs "{\"moltiva.mac\":\"$mac\",\"moltiva.firstActivation\":$first_activation,\"moltiva.active\":false}"
console_has "$mac" || fail "first: identifier not logged"
wait_for "first: registration message on screen" shows_registration
read -r _ _ button_x button_y <<<"$(green_button)"
[ -z "$shots" ] || cp "$work/screen.png" "$shots/windows-registration.png"

step "REGISTRA hands the registration address to the host's browser"
xdotool mousemove --window "$wid" "$button_x" "$button_y" click 1
wait_for "address in the browser" test -s "$work/browser.log"
grep -qF "$store_url/attiva-garanzia/?mac=" "$work/browser.log" ||
  fail "browser got '$(cat "$work/browser.log")'"
stop_program

step "through the proxy Internet Options name, the record arrives"
start_proxy
# The setting as Windows keeps it: DWORD 0x46, a change counter, the flags (direct and proxy),
# then the proxy, the bypass list and the configuration script's address, each after its
# length; all little-endian.
dword() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
proxy_setting() {
  local server=$1 hex
  hex=$(dword 0x46)$(dword 1)$(dword 3)$(dword ${#server})$(printf '%s' "$server" | od -An -tx1 | tr -d ' \n')
  hex+=$(dword 0)$(dword 0)$(printf '%064d' 0)
  printf '%s' "$hex"
}
connections='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
# The prefix is shared with the other Windows tests: the setting goes again on any exit.
on_exit() {
  "$wine" reg delete "$connections" /v DefaultConnectionSettings /f >/dev/null 2>&1 || true
  "$wineserver" -w
}
"$wine" reg add "$connections" /v DefaultConnectionSettings /t REG_BINARY \
  /d "$(proxy_setting "127.0.0.1:$proxy_port")" /f >/dev/null 2>&1 || fail "proxied: reg add failed"
start_program proxied
expect_record false "$first_activation"
# The program was built against the store's name: Qt's query names no proxy for a loopback
# address, as Windows does not.
grep -qF "CONNECT localhost:$port HTTP/1.1" "$work/proxy.log" || fail "proxied: no CONNECT through the proxy"
stop_program
stop_proxy

step "the proxy Internet Options name refuses the tunnel: the stored state, the store not asked"
# The store stays reachable directly: a bypass would show in its log.
lookups() { grep -c 'GET /wp-json/devices/v1/get' "$work/store.log" || true; }
before=$(lookups)
start_proxy "ConnectPort $((port + 1))"
start_program refused
expect_record false "$first_activation"
refusal="Exception Proxy 127.0.0.1:$proxy_port refused the tunnel: 403 Access violation"
console_has "$refusal" || fail "refused: no '$refusal' line: $(console_lines | grep '^Exception' || true)"
grep -qF "CONNECT localhost:$port HTTP/1.1" "$work/proxy.log" || fail "refused: the proxy was not asked"
[ "$(lookups)" = "$before" ] || fail "refused: the store was asked directly, bypassing the proxy"
stop_program
stop_proxy
"$wine" reg delete "$connections" /v DefaultConnectionSettings /f >/dev/null 2>&1 ||
  fail "proxied: reg delete failed"
unset -f on_exit

step "store stopped: the run falls back to the stored state"
stop_store
start_program offline
expect_record false
[ "$record_first" = "$first_activation" ] || fail "offline: firstActivation $record_first"
grep -q '^Exception ' "$work/offline.out" || fail "offline: no Exception line"
wait_for "offline: registration message on screen" shows_registration
stop_program

step "Alt+R resets the store's record and the local preferences"
start_store
start_program reset
expect_record false
xdotool mousemove --window "$wid" 400 20 click 1
xdotool key --window "$wid" alt+r
wait_for "reset: PRESSED" console_has PRESSED
# Wine names only the X windows a window manager would manage; the dialog is an owned
# popup, so it is found as the program's other visible window, titled by its own text.
other_window() { # sets dialog to a visible window of the program, other than the main one
  local w
  for w in $(xdotool search --onlyvisible --classname '^vorudazo-moltiva\.exe$' 2>/dev/null); do
    [ "$w" != "$wid" ] || continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH > 50 && HEIGHT > 50 && WIDTH < 800)); then dialog=$w; return 0; fi
  done
  return 1
}
wait_for "reset: the RESETTED window" other_window
# Its title as Windows holds it: the toolkit appends nothing.
"$wine" "$titles" 2>/dev/null | tr -d '\r' >"$work/titles.txt" || fail "reset: window_titles failed"
grep -qx 'RESETTED' "$work/titles.txt" ||
  fail "reset: no window titled exactly RESETTED among: $(paste -sd '|' "$work/titles.txt")"
grep -qF "/wp-json/devices/v1/reset?mac=" "$work/store.log" || fail "reset: the store saw no reset"
expect_prefs "{\"moltiva.mac\":\"$mac\"}"
# The dialog's OK button is drawn in the theme: the screen's green, with the white focus ring
# around it. Windows' own style would draw a light button.
dialog_button_themed() {
  import -window "$dialog" "$work/dialog.png" 2>/dev/null || return 1
  local green white
  green=$(convert "$work/dialog.png" -fuzz 12% -fill black +opaque '#81D842' -fill white -opaque '#81D842' \
    -format '%[fx:int(mean*w*h+0.5)]' info:)
  white=$(convert "$work/dialog.png" -fuzz 5% -fill black +opaque white \
    -format '%[fx:int(mean*w*h+0.5)]' info:)
  ((green > 1000 && white > 30))
}
wait_for "reset: the dialog's OK button in the theme's colours" dialog_button_themed
if [ -n "$shots" ]; then
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  import -window root "$shots/windows-reset.png"
fi
stop_program

step "the session's end: the program ends in order, its file whole"
start_program session-end
expect_record false
# wineboot sends every top-level window WM_QUERYENDSESSION, then WM_ENDSESSION, as Windows does
# at a logout.
ended_at=$SECONDS
"$wine" wineboot --end-session >"$work/wineboot.log" 2>&1 || fail "session-end: wineboot failed"
wait_for "session-end: the program's end" ended "$program_pid"
echo "session-end: the program ended $((SECONDS - ended_at)) s after the session's end began"
python3 -c '
import json, sys
names = {name[8:] for name in json.load(open(sys.argv[1]))}
sys.exit(names != {"mac", "firstActivation", "active"})' "$prefs" ||
  fail "session-end: the preference file is not the whole state: $(cat "$prefs")"
"$wineserver" -w
stop_store

echo "Windows end-to-end flow passed in $((SECONDS - started)) s"
