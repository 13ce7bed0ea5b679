#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, or every purpose's without an argument. Runs
# apt only when something is missing, as root or through sudo.
#
# usage: bash scripts/setup.sh [run|test|windows|package|fuzz|bench|all]...
#   run      build and run the program and the demo store (scripts/run.sh)
#   test     the Linux tests and the format check (scripts/test.sh adds the lists of the
#            other parts it runs)
#   windows  the Windows cross-build, its installer and Wine (scripts/windows.sh)
#   package  the Debian package and its validators (tests/package/deb_package.sh)
#   fuzz     the libFuzzer targets (scripts/fuzz.sh)
#   bench    the benchmark's builds and runs (bench/run.sh, bench/link.sh)
set -euo pipefail

# The compiler and CMake, the libraries the program builds against, the font it shows
# "Calibri" with, the CAs that verify a real store, and xdg-open for the store's pages.
run=(
  g++ cmake make
  qt6-base-dev qcoro-qt6-dev nlohmann-json3-dev libgl-dev zlib1g-dev libcurl4-openssl-dev
  fonts-crosextra-carlito fontconfig ca-certificates xdg-utils
)
test=(
  libgtest-dev clang-format
  xvfb xdotool x11-utils xauth dbus
  openbox at-spi2-core python3 python3-pyatspi
  imagemagick curl tinyproxy nginx
  openssl iproute2
)
windows=(g++-mingw-w64-x86-64 googletest libz-mingw-w64-dev ninja-build xz-utils nsis osslsigncode)
package=(dpkg-dev file desktop-file-utils appstream lintian)
fuzz=(clang libclang-rt-14-dev)
# The benchmark: its probe watches frames through the X DAMAGE extension under Xvfb; the link
# mode joins two network namespaces.
bench=(pkg-config libxcb-damage0-dev xvfb iproute2)
# The Windows tests run under Wine; without it they are skipped, with a message.
windows_optional=(wine64)

[ $# -gt 0 ] || set -- all
packages=()
optional=()
for purpose in "$@"; do
  case $purpose in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${run[@]}" "${test[@]}") ;;
    windows)
      packages+=("${windows[@]}")
      optional+=("${windows_optional[@]}")
      ;;
    package) packages+=("${run[@]}" "${package[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    bench) packages+=("${run[@]}" "${bench[@]}") ;;
    all)
      packages+=("${run[@]}" "${test[@]}" "${windows[@]}" "${package[@]}" "${fuzz[@]}"
        "${bench[@]}")
      optional+=("${windows_optional[@]}")
      ;;
    *)
      echo "usage: bash scripts/setup.sh [run|test|windows|package|fuzz|bench|all]..." >&2
      exit 2
      ;;
  esac
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  installed "$p" || [[ " ${missing_optional[*]} " == *" $p "* ]] || missing_optional+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  echo "Installing: ${missing_optional[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
    "${missing_optional[@]}" ||
    echo "Could not install ${missing_optional[*]}: the Windows tests will be skipped."
fi
