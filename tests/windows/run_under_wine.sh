#!/usr/bin/env bash
# Runs a Windows executable under Wine, headless, in a throw-away prefix:
#   run_under_wine.sh <prefix folder> <program.exe> [arguments...]
# The prefix is made on first use. Exits 77 (a skipped test) when Wine is not installed.
set -euo pipefail
source "$(dirname "$0")/../shell/fixed_layout.sh"
prefix=$1
shift

wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
if [ -z "$wine" ]; then
  echo "SKIPPED: Wine is not installed (Debian package wine64), so the Windows tests cannot run."
  exit 77
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEARCH=win64
export DISPLAY=
# Wine links the profile's folders into HOME: keep them in the build folder too.
export HOME=$prefix/home
# No Mono or Gecko download prompts while the prefix is made, no menu entries for the desktop.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"

if [ ! -f "$prefix/system.reg" ]; then
  echo "Making the Wine prefix $prefix (once)"
  mkdir -p "$prefix" "$HOME"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  # The prefix's registry is written when the Wine server of the prefix ends.
  for server in "$(dirname "$wine")/wineserver" "$(command -v wineserver || true)"; do
    if [ -n "$server" ] && [ -x "$server" ]; then
      "$server" -w
      break
    fi
  done
  [ -f "$prefix/system.reg" ] || { echo "wineboot did not make the prefix $prefix"; exit 1; }
fi

status=0
"$wine" "$@" || status=$?
exit "$status"
