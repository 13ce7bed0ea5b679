#!/usr/bin/env bash
# The Debian package as a user gets it. A build folder of its own (build-deb/, the deb preset
# of CMakePresets.json) is configured against the demo store on 127.0.0.1 over HTTPS, trusting
# the test CA, so that the installed program needs no network; CPack makes the .deb from it.
# Then:
#   the package's name, control fields and files; no library search path in the program;
#   lintian --pedantic finds no error or warning, and none of the hardening or stripping hints;
#   its desktop entry and AppStream metadata pass desktop-file-validate and appstreamcli
#   validate; it installs with apt-get; the installed /usr/bin program, under a private Xvfb
#   against the demo store, shows its window with the desktop entry's class and the icon, logs
#   the record line and keeps its preference file in the folder named after the executable;
#   the package is removed again.
# Installing needs root or sudo: without either, or when the package is already installed on
# this machine, the steps from the install on are skipped with a message. Every wait has a
# deadline; every process started here is ended on exit, and a package installed here is
# removed on exit.
#
# usage: deb_package.sh  (DEB_BUILD_DIR: build folder, build-deb/; DEB_STORE_PORT: 27312;
# TEST_SKIPS: a file that gets the reason when the install steps are skipped, one a line)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${DEB_BUILD_DIR:-$root/build-deb}
port=${DEB_STORE_PORT:-27312}
ca=$root/tools/loopback-https/certs/test_ca.pem
base="https://127.0.0.1:$port"
deadline_s=30
package=vorudazo-moltiva
app_id=com.moltiva.VorudazoMoltiva

source "$root/tests/shell/harness.sh"
fixed_ports "$port"
# skipped WHY: says why the install steps do not run, also to the test command's summary.
skipped() {
  echo "SKIPPED: $1"
  [ -z "${TEST_SKIPS:-}" ] || echo "$1" >>"$TEST_SKIPS"
}
sudo="" installed_here=0
# A package installed here is removed again, whatever happened.
on_exit() {
  if [ "$installed_here" = 1 ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=120 \
      "$package" >/dev/null 2>&1 || echo "could not remove $package: remove it by hand"
  fi
}

# The value of KEY in a desktop entry.
desktop_value() { sed -n "s/^$2=//p" "$1"; }

# =============================================================================================
step "build the package for the demo store at $base"
cmake -S "$root" --preset deb -B "$build" -DSTORE_BASE_URL="$base" -DSTORE_CA_CERT="$ca" \
  >"$work/configure.log" || fail "configure failed"
cmake --build "$build" -j "$(nproc)"
rm -f "$build/$package"_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack failed"
debs=("$build/$package"_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single $package .deb"
deb=${debs[0]}

step "control fields"
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends Recommends
version=$(dpkg-deb --field "$deb" Version)
[ "${deb##*/}" = "${package}_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected file name ${deb##*/}"
echo "file: ${deb##*/}, $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb --field "$deb" Depends)
# dpkg-shlibdeps found the libraries the program links (libcurl4 among them); the rest are
# added by name.
for needed in libqt6widgets6 libqt6network6 libc6 libcurl4 fonts-crosextra-carlito ca-certificates; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

step "files"
dpkg-deb --extract "$deb" "$work/tree"
icons=usr/share/icons/hicolor
expected=(usr/bin/vorudazo-moltiva "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml" "$icons/scalable/apps/$app_id.svg"
  usr/share/man/man1/vorudazo-moltiva.1.gz "usr/share/doc/$package/copyright"
  "usr/share/doc/$package/changelog.gz")
for size in 16 24 32 48 64 128 256; do expected+=("$icons/${size}x$size/apps/$app_id.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$work/tree" && find . -type f -printf '%P\n' | sort) ||
  fail "the package's files differ from the list above (< expected, > packaged)"
for size in 16 24 32 48 64 128 256; do
  [ "$(identify -format '%wx%h' "$work/tree/$icons/${size}x$size/apps/$app_id.png")" = "${size}x$size" ] ||
    fail "the icon in ${size}x$size is not that size"
done
file "$work/tree/usr/bin/vorudazo-moltiva" | grep -q ', stripped' || fail "the program is not stripped"
# Every library of the project is static: the program searches no path of its own.
bash "$root/tests/package/search_paths_check.sh" --none "$work/tree/usr/bin/vorudazo-moltiva" ||
  fail "the program carries a library search path"
# The changelog and the AppStream release are the package's version.
zcat "$work/tree/usr/share/doc/$package/changelog.gz" | head -n1 | grep -qF "$package ($version) " ||
  fail "the changelog's first entry is not version $version"
grep -qE "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" \
  "$work/tree/usr/share/metainfo/$app_id.metainfo.xml" || fail "no AppStream release $version"

step "lintian --pedantic"
# Errors and warnings fail; so do the hints of a build without the distribution's hardening
# flags or of a program stripped short of Debian's way. The other hints are shown.
lintian --pedantic --display-info --fail-on error,warning "$deb" 2>&1 | tee "$work/lintian.log" ||
  fail "lintian found errors or warnings"
! grep -E '(hardening-no-|binary-has-unneeded-section|unstripped-binary)' "$work/lintian.log" ||
  fail "the program lacks hardening or is not stripped as Debian strips"

# validate DIR: the desktop entry and the AppStream metadata under DIR/usr/share. Any issue
# but the validators' pedantic hints fails.
validate() {
  local desktop=$1/usr/share/applications/$app_id.desktop
  local metainfo=$1/usr/share/metainfo/$app_id.metainfo.xml
  echo "desktop-file-validate $desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate failed"
  echo "appstreamcli validate --no-net --strict $metainfo"
  appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli validate failed"
  # One name throughout: the entry's file, icon and window class; the metadata's id and
  # launchable.
  [ "$(desktop_value "$desktop" Icon)" = "$app_id" ] || fail "Icon is not $app_id"
  [ "$(desktop_value "$desktop" StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is not $app_id"
  grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metadata's id is not $app_id"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $app_id.desktop"
}

step "validate the packaged files"
validate "$work/tree"
# The metadata together with the files it refers to (its launchable desktop entry).
echo "appstreamcli validate-tree --no-net --strict"
appstreamcli validate-tree --no-net --strict "$work/tree" || fail "appstreamcli validate-tree failed"

# =============================================================================================
if [ "$(id -u)" != 0 ]; then
  if sudo -n true 2>/dev/null; then
    sudo=sudo
  else
    skipped "installing needs root or sudo; the package was built and its files validated."
    exit 0
  fi
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  skipped "$package is already installed on this machine and is left as it is."
  exit 0
fi

step "install with apt-get"
installed_here=1
# Recommends (xdg-utils) stay out: the test installs nothing from the network.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt-install.log" 2>&1 || fail "apt-get install failed"
dpkg-query -W -f='${Status} ${Version}\n' "$package"
dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' || fail "not installed"

step "validate the installed files"
validate ""
# fontconfig offers the Carlito font the package depends on for the program's "Calibri".
[ "$(fc-match -f '%{family}' Calibri)" = Carlito ] || fail "fontconfig offers no Carlito for Calibri"

step "start the installed program against the demo store"
start_xvfb
mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data" NO_AT_BRIDGE=1 QT_QPA_PLATFORM=xcb
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME

"$build/demo-store" --records "$work/store.json" --port "$port" >"$work/store.log" 2>&1 &
store_pid=$!
pids+=("$store_pid")
wait_for "demo store listening on $base" grep -q "listening on $base" "$work/store.log"

/usr/bin/vorudazo-moltiva >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wid=$(timeout "$deadline_s" xdotool search --sync --onlyvisible --name '^Vorudazo Moltiva$' | head -n1) ||
  fail "no window titled 'Vorudazo Moltiva'"
wm_class=$(xprop -id "$wid" WM_CLASS)
echo "$wm_class"
[[ $wm_class == *", \"$(desktop_value "/usr/share/applications/$app_id.desktop" StartupWMClass)\"" ]] ||
  fail "the window's class is not the desktop entry's StartupWMClass"
wait_for "window icon" sh -c "xprop -id $wid _NET_WM_ICON | grep -q 'Icon (64 x 64)'"
record_logged() { grep -qE '^ActivationData\{firstActivation: [0-9]+, active: false\}$' "$work/program.log"; }
wait_for "record line on the console" record_logged
grep -m1 '^ActivationData' "$work/program.log"
grep -q "GET /wp-json/devices/v1/get?mac=.* -> 200" "$work/store.log" || fail "the store saw no lookup"
# The preference folder is named after the executable, as before the program was packaged.
wait_for "preference file" test -s "$XDG_DATA_HOME/vorudazo-moltiva/preferences.json"
[ "$(ls "$XDG_DATA_HOME")" = vorudazo-moltiva ] || fail "unexpected folders in the data home: $(ls "$XDG_DATA_HOME")"

kill "$program_pid" "$store_pid"
wait "$program_pid" "$store_pid" 2>/dev/null || true

step "remove the package"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=120 \
  "$package" >"$work/apt-remove.log" 2>&1 || fail "apt-get remove failed"
installed_here=0
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
  fail "still installed"
for f in /usr/bin/vorudazo-moltiva "/usr/share/applications/$app_id.desktop" \
  "/usr/share/metainfo/$app_id.metainfo.xml" "/$icons/48x48/apps/$app_id.png"; do
  [ ! -e "$f" ] || fail "$f is left after the removal"
done
echo "Debian package test passed"
