#!/usr/bin/env bash
# The Windows installer under Wine: a silent per-user install (/S), the installed program
# started from its folder alone (no DLL search path given) on a private Xvfb, its window and
# its console record line; then a silent uninstall, after which the program's files, its
# Start-menu shortcut and its uninstall entry are gone while the user's preference file stays.
# Prints the installer's size and the installed folder's size.
#
# usage: windows_installer_check.sh INSTALLER.exe WINE_PREFIX
# Exits 77 (skipped) without Wine or without the installer (made by the `packages` target).
set -euo pipefail
installer=$1 prefix=$2
deadline_s=${E2E_DEADLINE_S:-60}

[ -f "$installer" ] || { echo "SKIPPED: no installer at $installer (cmake --build <build> --target packages)"; exit 77; }
poll_s=0.2
source "$(dirname "$0")/../shell/harness.sh"
# The installed program finds its DLLs by itself.
unset WINEPATH
source "$(dirname "$0")/../shell/wine.sh"

user=$(id -un)
home="$prefix/drive_c/users/$user"
product="Vorudazo Moltiva"
installed="$home/AppData/Local/Programs/$product"
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$product.lnk"
prefs="$home/AppData/Roaming/Moltiva/$product/preferences.json"
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
rm -rf "$installed" "$(dirname "$prefs")"

step "silent install"
"$wine" "$installer" /S >"$work/install.log" 2>&1 || fail "the installer failed"
"$wineserver" -w
[ -f "$installed/vorudazo-moltiva.exe" ] || fail "no program in $installed"
[ -f "$installed/platforms/qwindows.dll" ] && [ -f "$installed/tls/qschannelbackend.dll" ] ||
  fail "plug-ins missing in $installed"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$installed/THIRD-PARTY-NOTICES.txt" ||
  fail "no third-party notices with the LGPL's text beside the program"
entry=$("$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
"$wineserver" -w
grep -qE "DisplayVersion +REG_SZ +[0-9]+\.[0-9]+\.[0-9]+$" <<<"$entry" &&
  grep -qE "Publisher +REG_SZ +.+" <<<"$entry" &&
  grep -qE "UninstallString +REG_SZ +.*uninstall\.exe" <<<"$entry" ||
  fail "uninstall entry incomplete: $entry"

step "the installed program runs with what it brought"
start_xvfb
(cd "$work" && exec "$wine" "$installed/vorudazo-moltiva.exe" >"$work/program.out" 2>"$work/program.log") &
program_pid=$!
pids+=("$program_pid")
main_window() { [ -n "$(xdotool search --onlyvisible --name "^$product\$" 2>/dev/null | head -n1)" ]; }
wait_for "window titled $product" main_window
record_logged() { grep -qE '^ActivationData\{firstActivation: -?[0-9]+, active: (true|false)\}' "$work/program.out"; }
wait_for "record line on the console" record_logged
wait_for "preference file" test -s "$prefs"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
"$wineserver" -w
installer_bytes=$(stat -c %s "$installer")
installed_bytes=$(du -sb "$installed" | cut -f1)

step "silent uninstall"
"$wine" "$installed/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
# The uninstaller goes on from a copy of itself: wait for every process of the prefix.
"$wineserver" -w
[ ! -e "$installed" ] || fail "left behind: $(find "$installed" | head)"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is left"
! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is left"
"$wineserver" -w
[ -s "$prefs" ] || fail "the user's preference file went with the program"

awk -v name="${installer##*/}" -v a="$installer_bytes" -v b="$installed_bytes" 'BEGIN {
  printf "installer %s: %.1f MB (limit 15); installed folder: %.1f MB (limit 40)\n", name, a / 1e6, b / 1e6 }'
((installer_bytes <= 15000000)) || fail "the installer is larger than 15 MB"
((installed_bytes <= 40000000)) || fail "the installed folder is larger than 40 MB"
echo "install, run and uninstall passed"
