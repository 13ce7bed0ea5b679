#!/usr/bin/env bash
# The Windows installer under Wine, on a private Xvfb:
#   silent install (/S): files, shortcut, uninstall entry with its size; the installed program
#     started from its folder alone (no DLL search path given): window, console record line;
#   while it runs: a second install ends with exit code 3 and replaces nothing; once it is
#     closed, the install goes over the first one in place;
#   silent uninstall: every installed file, the shortcut and the entry gone, preferences kept;
#   a folder shared with other files (/D=C:\Tools): while the program runs there, the
#     uninstaller (run in place, _?=) ends with exit code 3 and removes nothing; once it is
#     closed, exactly the installed files and the folders left empty go, the others stay;
#   the pages, driven with the keyboard: welcome, folder, progress, finish, whose "Avvia"
#     starts the program; over the running program the folder page asks to close it, and
#     cancelling ends with exit code 3.
# Prints the installer's and the installed folder's sizes. With E2E_SCREENSHOT_DIR set, the
# pages are saved there as windows-installer-<page>.png.
#
# usage: windows_installer_check.sh INSTALLER.exe STAGED_INSTALL WINE_PREFIX
# Exits 77 (skipped) without Wine or without the installer (made by the `packages` target).
set -euo pipefail
source "$(dirname "$0")/../shell/fixed_layout.sh"
installer=$1 stage=$2 prefix=$3
deadline_s=${E2E_DEADLINE_S:-60}
shots=${E2E_SCREENSHOT_DIR:-}
started=$SECONDS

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
shared="$prefix/drive_c/Tools"
interactive="$prefix/drive_c/Interactive"
mapfile -t files < <(cd "$stage" && find . -type f -printf '%P\n' | sort)
((${#files[@]} > 0)) || fail "nothing staged in $stage"
rm -rf "$installed" "$(dirname "$prefs")" "$shared" "$interactive"
# An entry left by an earlier run would name the folder a silent install goes to.
"$wine" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
start_xvfb

entry() { "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r'; }
all_installed() { # FOLDER
  local file
  for file in "${files[@]}" uninstall.exe; do [ -f "$1/$file" ] || return 1; done
}
none_installed() { # FOLDER
  local file
  for file in "${files[@]}" uninstall.exe; do [ ! -e "$1/$file" ] || return 1; done
}
run_program() { # EXE NAME: waits for its window
  (cd "$work" && exec "$wine" "$1" >"$work/$2.out" 2>"$work/$2.log") &
  program_pid=$!
  pids+=("$program_pid")
  wait_for "$2: window titled $product" main_window
}
main_window() { [ -n "$(xdotool search --onlyvisible --name "^$product\$" 2>/dev/null | head -n1)" ]; }
stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  "$wineserver" -w
}
exit_code() { # VARIABLE COMMAND...: runs it, sets VARIABLE to its exit code
  local -n code=$1
  shift
  code=0
  "$@" >>"$work/installers.log" 2>&1 || code=$?
}
# Files whose time is set back show whether an install replaced them.
old=946684800
set_back() { touch -d "@$old" "$@"; }
unchanged() { [ "$(stat -c %Y "$1")" = "$old" ]; }

# ===============================================================================================
step "silent install"
exit_code rc "$wine" "$installer" /S
"$wineserver" -w
((rc == 0)) || fail "the installer ended with $rc"
all_installed "$installed" || fail "files missing in $installed"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$installed/THIRD-PARTY-NOTICES.txt" ||
  fail "no third-party notices with the LGPL's text beside the program"
listed=$(entry)
"$wineserver" -w
grep -qE "DisplayVersion +REG_SZ +[0-9]+\.[0-9]+\.[0-9]+$" <<<"$listed" &&
  grep -qE "Publisher +REG_SZ +.+" <<<"$listed" &&
  grep -qE "UninstallString +REG_SZ +.*uninstall\.exe" <<<"$listed" ||
  fail "uninstall entry incomplete: $listed"
[[ $listed =~ EstimatedSize\ +REG_DWORD\ +0x([0-9a-f]+) ]] || fail "no EstimatedSize in $listed"
estimated_kib=$((16#${BASH_REMATCH[1]}))
staged_kib=$(($(find "$stage" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') / 1024))
((estimated_kib >= staged_kib && estimated_kib <= staged_kib + 64)) ||
  fail "EstimatedSize $estimated_kib KiB for $staged_kib KiB staged"
grep -q 'asInvoker' "$installed/vorudazo-moltiva.exe" && grep -q 'PerMonitorV2' "$installed/vorudazo-moltiva.exe" ||
  fail "the program carries no application manifest"

step "the installed program runs with what it brought"
run_program "$installed/vorudazo-moltiva.exe" program
record_logged() { grep -qE '^ActivationData\{firstActivation: -?[0-9]+, active: (true|false)\}' "$work/program.out"; }
wait_for "record line on the console" record_logged
wait_for "preference file" test -s "$prefs"
# Qt's own DPI setting agrees with the manifest's: no complaint about it.
! grep -i 'dpiawareness' "$work/program.log" || fail "Qt and the manifest disagree on DPI awareness"

step "installing while the program runs: exit code 3, nothing replaced"
set_back "$installed/vorudazo-moltiva.exe" "$installed/uninstall.exe" "$installed/Qt6Core.dll"
exit_code rc "$wine" "$installer" /S
((rc == 3)) || fail "the installer over the running program ended with $rc, not 3"
for file in vorudazo-moltiva.exe uninstall.exe Qt6Core.dll; do
  unchanged "$installed/$file" || fail "the refused install replaced $file"
done
stop_program

step "installing over the closed program: in place"
exit_code rc "$wine" "$installer" /S
"$wineserver" -w
((rc == 0)) || fail "the install over the earlier one ended with $rc"
! unchanged "$installed/vorudazo-moltiva.exe" && ! unchanged "$installed/uninstall.exe" ||
  fail "the install over the earlier one did not replace its files"
all_installed "$installed" || fail "files missing after installing again"
installer_bytes=$(stat -c %s "$installer")
installed_bytes=$(du -sb "$installed" | cut -f1)

step "silent uninstall"
exit_code rc "$wine" "$installed/uninstall.exe" /S
# The uninstaller goes on from a copy of itself: wait for every process of the prefix.
"$wineserver" -w
((rc == 0)) || fail "the uninstaller ended with $rc"
[ ! -e "$installed" ] || fail "left behind: $(find "$installed" | head)"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is left"
! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is left"
"$wineserver" -w
[ -s "$prefs" ] || fail "the user's preference file went with the program"

# ===============================================================================================
step "a shared folder: install beside other files"
mkdir -p "$shared/platforms"
for other in other-program.dll platforms/other-plugin.dll notes.txt; do
  echo "not the installer's" >"$shared/$other"
done
exit_code rc "$wine" "$installer" /S '/D=C:\Tools'
"$wineserver" -w
((rc == 0)) || fail "the install into C:\\Tools ended with $rc"
all_installed "$shared" || fail "files missing in C:\\Tools"

step "uninstalling while the program runs: exit code 3, nothing removed"
run_program "$shared/vorudazo-moltiva.exe" shared
# In place (_?=), the uninstaller's own exit code comes back; a copy would end without one.
exit_code rc "$wine" "$shared/uninstall.exe" /S '_?=C:\Tools'
((rc == 3)) || fail "the uninstaller beside the running program ended with $rc, not 3"
all_installed "$shared" || fail "the refused uninstall removed files"
[ -f "$shortcut" ] && entry | grep -q 'InstallLocation' || fail "the refused uninstall removed its shortcut or entry"
stop_program

step "uninstalling from the shared folder: exactly the installed files go"
exit_code rc "$wine" "$shared/uninstall.exe" /S
"$wineserver" -w
((rc == 0)) || fail "the uninstaller ended with $rc"
none_installed "$shared" || fail "left behind in C:\\Tools: $(cd "$shared" && find . -type f | head)"
for other in other-program.dll platforms/other-plugin.dll notes.txt; do
  [ "$(cat "$shared/$other" 2>/dev/null)" = "not the installer's" ] || fail "the uninstaller removed $other"
done
empty=$(find "$shared" -mindepth 1 -type d -empty)
[ -z "$empty" ] || fail "the uninstaller left empty folders: $empty"
! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is left"
"$wineserver" -w

# ===============================================================================================
# The installer's window, found by its Italian caption; a page is on screen once the window
# differs from the previous page and holds still between two grabs.
setup_window() {
  wid=$(xdotool search --onlyvisible --name "^Installazione di $product" 2>/dev/null | head -n1)
  [ -n "$wid" ]
}
# A grab of a window that goes away meanwhile may never end.
grab_window() { timeout 10 import -window "$wid" "$work/$1.png" 2>/dev/null; }
no_setup_window() { ! setup_window; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
page_shown() { # NAME PREVIOUS
  grab_window "$1" || return 1
  [ -z "$2" ] || ! same "$work/$1.png" "$work/$2.png" || return 1
  grab_window "$1.again" && same "$work/$1.png" "$work/$1.again.png"
}
keep() { [ -z "$shots" ] || cp "$work/$1.png" "$shots/windows-installer-$1.png"; }
press() { xdotool key --window "$wid" "$1" 2>/dev/null; }

step "the pages: welcome, folder, progress, finish, and the program started from it"
# An Italian user's session: Wine's own buttons (the message box's) in Italian too.
(exec env LC_ALL=it_IT.UTF-8 "$wine" "$installer" '/D=C:\Interactive' >>"$work/installers.log" 2>&1) &
pids+=($!)
wait_for "the installer's window" setup_window
wait_for "the welcome page" page_shown welcome ""
keep welcome
press Return
wait_for "the folder page" page_shown folder welcome
keep folder
press Return
wait_for "the installed shortcut" test -f "$shortcut"
wait_for "the progress page, complete" page_shown progress folder
keep progress
press Return
wait_for "the finish page" page_shown finish progress
keep finish
press Return
wait_for "the program started by the finish page" main_window
wait_for "the installer's end" no_setup_window
program_pid=""
all_installed "$interactive" || fail "files missing in C:\\Interactive"

step "the pages over the running program: asked to close it; cancelled, exit code 3"
set_back "$interactive/vorudazo-moltiva.exe"
(
  code=0
  LC_ALL=it_IT.UTF-8 "$wine" "$installer" '/D=C:\Interactive' >>"$work/installers.log" 2>&1 || code=$?
  echo "$code" >"$work/running.rc"
) &
pids+=($!)
wait_for "the installer's window" setup_window
wait_for "the welcome page" page_shown welcome2 ""
press Return
wait_for "the folder page" page_shown folder2 welcome2
press Return
running_message() {
  local w
  w=$(xdotool search --onlyvisible --name "^Installazione di $product" 2>/dev/null | grep -vx "$wid" | head -n1)
  [ -n "$w" ]
}
wait_for "the message asking to close the program" running_message
if [ -n "$shots" ]; then
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$shots/windows-installer-running.png"
fi
# The message box has the focus; Wine takes no synthetic key events for it.
xdotool key Escape
wait_for "the installer's end" test -s "$work/running.rc"
[ "$(cat "$work/running.rc")" = 3 ] || fail "cancelled over the running program: exit code $(cat "$work/running.rc"), not 3"
unchanged "$interactive/vorudazo-moltiva.exe" || fail "the cancelled install replaced the program"
"$wineserver" -k
"$wineserver" -w
exit_code rc "$wine" "$interactive/uninstall.exe" /S
"$wineserver" -w
[ ! -e "$interactive" ] || fail "left behind in C:\\Interactive: $(find "$interactive" | head)"

awk -v name="${installer##*/}" -v a="$installer_bytes" -v b="$installed_bytes" 'BEGIN {
  printf "installer %s: %.1f MB (limit 15); installed folder: %.1f MB (limit 40)\n", name, a / 1e6, b / 1e6 }'
((installer_bytes <= 15000000)) || fail "the installer is larger than 15 MB"
((installed_bytes <= 40000000)) || fail "the installed folder is larger than 40 MB"
echo "installer checks passed in $((SECONDS - started)) s"
