#!/usr/bin/env bash
# The real program on the AT-SPI bus as a screen reader meets it (screen_reader_check.py), under
# a private Xvfb with a window manager, so that its window becomes active and focus events flow,
# and inside a session bus of its own, which the accessibility bus hangs from. Every process
# started here is ended on exit.
#
# usage: screen_reader_check.sh PROGRAM DEMO_STORE PORT
set -euo pipefail
program=$1 store=$2 port=$3
deadline_s=20
source "$(dirname "$0")/../shell/harness.sh"
fixed_ports "$port"

start_xvfb
mkdir -p "$work/home"
HOME="$work/home" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for "window manager" wm_running

# The distribution's Python, which the AT-SPI binding is installed for.
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/screen_reader_check.py" \
  "$program" "$store" "$port" "$work" || fail "screen reader check"
