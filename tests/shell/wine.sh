# shellcheck shell=bash
# What the Wine shell tests source after harness.sh, with `prefix` set to their Wine prefix:
# finds Wine and its server (without Wine the test exits 77, skipped), sets up the prefix's
# environment and waits until no earlier process of the prefix runs. On exit the prefix's
# processes end with the test's own.

wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
[ -n "$wine" ] || { echo "SKIPPED: Wine is not installed"; exit 77; }
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64 HOME=$prefix/home
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
# The prefix's Wine server may still run for a headless test: this run needs its display.
"$wineserver" -w

on_stop() { "$wineserver" -k 2>/dev/null || true; }
