#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. Runs apt only when
# something is missing, as root or through sudo.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qcoro-qt6-dev nlohmann-json3-dev libgl-dev zlib1g-dev libcurl4-openssl-dev
  libgtest-dev
  fonts-crosextra-carlito fontconfig
  xvfb xdotool x11-utils xauth dbus
  openbox at-spi2-core python3-pyatspi
  imagemagick curl tinyproxy
  openssl ca-certificates iproute2
  g++-mingw-w64-x86-64 googletest libz-mingw-w64-dev ninja-build xz-utils nsis osslsigncode
  clang libclang-rt-14-dev clang-format
  dpkg-dev file desktop-file-utils appstream lintian
)
# The Windows tests run under Wine; without it they are skipped, with a message.
optional=(wine64)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  installed "$p" || missing_optional+=("$p")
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
