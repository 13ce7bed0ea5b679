#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. Runs apt only when
# something is missing, as root or through sudo.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qcoro-qt6-dev nlohmann-json3-dev libgl-dev
  libgtest-dev
  fonts-crosextra-carlito fontconfig
  xvfb xdotool x11-utils xauth dbus
  imagemagick curl
  openssl ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
