#!/usr/bin/env bash
# Starts the real program under a private Xvfb and checks that its window appears with the
# right title and 800 x 600 size hints. Without a window manager nothing enforces the hints,
# so the hints are what is checked. Every process started here is ended on exit.
set -euo pipefail
program=$1
deadline_s=20

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display number and reports it once the server is ready.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t "$deadline_s" -u "$fd" display || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"

export XDG_DATA_HOME="$work/data" HOME="$work/home" NO_AT_BRIDGE=1
mkdir -p "$HOME"
"$program" >"$work/out.log" 2>&1 &
pids+=($!)

wid=$(timeout "$deadline_s" xdotool search --sync --onlyvisible --name '^Vorudazo Moltiva$' | head -n1) \
  || { echo "no window titled 'Vorudazo Moltiva' appeared"; cat "$work/out.log"; exit 1; }

geometry=$(xdotool getwindowgeometry "$wid")
echo "$geometry"
grep -q 'Geometry: 800x600' <<<"$geometry" || { echo "window is not 800x600"; exit 1; }

hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
echo "$hints"
grep -q 'program specified minimum size: 800 by 600' <<<"$hints" || { echo "minimum size hint is not 800x600"; exit 1; }
grep -q 'program specified maximum size: 800 by 600' <<<"$hints" || { echo "maximum size hint is not 800x600"; exit 1; }

name=$(xprop -id "$wid" _NET_WM_NAME)
grep -q '"Vorudazo Moltiva"' <<<"$name" || { echo "unexpected _NET_WM_NAME: $name"; exit 1; }
echo "window smoke test passed"
