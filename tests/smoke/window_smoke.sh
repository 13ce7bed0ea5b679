#!/usr/bin/env bash
# Starts the real program under a private Xvfb and checks that its window appears with the
# right title and 800 x 600 size hints, the application id as its class (the desktop entry's
# StartupWMClass) and the icon at the sizes title bars and task switchers use. Without a
# window manager nothing enforces the hints, so the hints are what is checked. Every process
# started here is ended on exit.
#
# usage: window_smoke.sh PROGRAM APPLICATION_ID
set -euo pipefail
program=$1 app_id=$2
deadline_s=20
source "$(dirname "$0")/../shell/harness.sh"
start_xvfb

export XDG_DATA_HOME="$work/data" HOME="$work/home" NO_AT_BRIDGE=1
mkdir -p "$HOME"
"$program" >"$work/out.log" 2>&1 &
pids+=($!)

wid=$(timeout "$deadline_s" xdotool search --sync --onlyvisible --name '^Vorudazo Moltiva$' | head -n1) ||
  fail "no window titled 'Vorudazo Moltiva' appeared"

geometry=$(xdotool getwindowgeometry "$wid")
echo "$geometry"
grep -q 'Geometry: 800x600' <<<"$geometry" || fail "window is not 800x600"

hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
echo "$hints"
grep -q 'program specified minimum size: 800 by 600' <<<"$hints" || fail "minimum size hint is not 800x600"
grep -q 'program specified maximum size: 800 by 600' <<<"$hints" || fail "maximum size hint is not 800x600"

name=$(xprop -id "$wid" _NET_WM_NAME)
grep -q '"Vorudazo Moltiva"' <<<"$name" || fail "unexpected _NET_WM_NAME: $name"
class=$(xprop -id "$wid" WM_CLASS)
echo "$class"
grep -qxF "WM_CLASS(STRING) = \"vorudazo-moltiva\", \"$app_id\"" <<<"$class" ||
  fail "window class is not $app_id"

# The icon follows the first frame.
icon_sizes() { xprop -id "$wid" _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | tr '\n' ' '; }
has_icon() { [ -n "$(icon_sizes)" ]; }
wait_for "_NET_WM_ICON" has_icon
sizes=$(icon_sizes)
echo "_NET_WM_ICON: $sizes"
expected="Icon (16 x 16) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) "
[ "$sizes" = "$expected" ] || fail "icon sizes are not 16, 24, 32, 48 and 64"
echo "window smoke test passed"
