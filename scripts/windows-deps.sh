#!/usr/bin/env bash
# Makes the archive of Windows libraries the Windows build unpacks (scripts/windows.sh), for
# x86_64-w64-mingw32 with Debian's MinGW-w64 (GCC, posix threads), from sources:
#   - Qt: Debian's qt6-base source package at the host's own version (so the host's moc, rcc
#     and uic match it), with Debian's security patches; Core, Gui, Widgets, Network (TLS
#     through Schannel), Concurrent and Test as shared libraries, the Windows platform plug-in;
#     no OpenGL, OpenSSL, SQL, D-Bus, printing, XML or tablet input.
#   - QCoro 0.8.0 (Core, Network), static, from its release sources.
#   - libcurl 7.88.1: Debian's curl source package with its patches, static, Schannel, HTTP and
#     HTTPS only, no NTLM/Kerberos/Negotiate, no content decoding of its own.
#   - nlohmann::json: the host's headers and CMake package.
# One prefix, qt6-mingw/, packed as qt6-mingw-<Qt version>.tar.xz. About 45 minutes on two
# cores; needs root or sudo to install the build's packages, and a network for the sources.
#
# usage: bash scripts/windows-deps.sh [--qcoro qcoro-0.8.0.tar.gz] [WORK_DIR]
# Then: WINDOWS_QT_ARCHIVE=WORK_DIR/qt6-mingw-6.4.2.tar.xz bash scripts/windows.sh
set -euo pipefail
qcoro_tarball=""
if [ "${1:-}" = "--qcoro" ]; then
  qcoro_tarball=$(realpath "$2")
  shift 2
fi
work=$(realpath -m "${1:-build-windows-deps}")
prefix=$work/qt6-mingw
jobs=${JOBS:-$(nproc)}
qcoro_version=0.8.0
qcoro_url=https://github.com/danvratil/qcoro/archive/refs/tags/v$qcoro_version.tar.gz
qcoro_sha256=49b9e04c88e035edac571f18ba23a6cb3cf575de3b798894f320d9414d5c6d40
curl_upstream=7.88.1

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

need_packages() {
  $sudo apt-get install -y --no-install-recommends g++-mingw-w64-x86-64 cmake ninja-build \
    qt6-base-dev qt6-base-dev-tools nlohmann-json3-dev dpkg-dev patch xz-utils curl \
    ca-certificates
}

# Debian's source packages through a private apt state in the work folder: the deb-src twin
# of each configured Debian archive, so that the machine's own apt sources stay as they are.
apt_private=()
enable_sources() {
  local list=/etc/apt/sources.list.d/debian.sources state=$work/apt
  [ -f "$list" ] || { echo "no $list to take the Debian archives from" >&2; exit 1; }
  mkdir -p "$state/sources.list.d" "$state/lists/partial" "$state/cache/archives/partial"
  sed 's/^Types: deb$/Types: deb-src/' "$list" >"$state/sources.list.d/debian-src.sources"
  apt_private=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/sources.list.d"
    -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache")
  apt-get "${apt_private[@]}" update
}

# Both toolchain files: the MinGW root for libraries and headers; packages under the prefix
# as well (QCoro finds the new Qt there), since with ONLY find_package(Qt6) finds nothing.
write_toolchain() {
  cat >"$work/mingw.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
EOF
}

# Debian's sources of one package at one version, unpacked into $work/DIR with Debian's
# patches: all of them, or with --security only those of its series named for a CVE.
debian_source() { # PACKAGE VERSION DIR [--security]
  local package=$1 version=$2 dir=$3 only=${4:-}
  [ -d "$work/$dir" ] && return
  (
    cd "$work"
    apt-get "${apt_private[@]}" source --download-only "$package=$version"
    if [ "$only" = --security ]; then
      dpkg-source --skip-patches -x "${package}_${version#*:}.dsc" "$dir.part"
      grep -iE '^cve-' "$dir.part/debian/patches/series" | while read -r patch _; do
        patch -d "$dir.part" -p1 --forward --quiet <"$dir.part/debian/patches/$patch"
      done
    else
      dpkg-source -x "${package}_${version#*:}.dsc" "$dir.part"
    fi
    mv "$dir.part" "$dir"
  )
}

build_qt() {
  local version
  version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
  debian_source qt6-base "$version" qtbase-src --security
  # Debian's source leaves out the Wintab headers: no tablet input (the program takes none).
  # Without OpenGL there is no dynamic OpenGL to load either.
  cmake -S "$work/qtbase-src" -B "$work/qtbase-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
    -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  cmake --build "$work/qtbase-build" --parallel "$jobs"
  cmake --install "$work/qtbase-build"
}

build_qcoro() {
  local tarball=$qcoro_tarball
  if [ -z "$tarball" ]; then
    tarball=$work/qcoro-$qcoro_version.tar.gz
    [ -f "$tarball" ] || curl -fsSL --proto =https -o "$tarball" "$qcoro_url"
  fi
  echo "$qcoro_sha256  $tarball" | sha256sum -c - ||
    { echo "$tarball is not QCoro's $qcoro_version release" >&2; exit 1; }
  rm -rf "$work/qcoro-$qcoro_version"
  tar -C "$work" -xzf "$tarball"
  cmake -S "$work/qcoro-$qcoro_version" -B "$work/qcoro-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/x86_64-w64-mingw32" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTNETWORK=ON -DQCORO_WITH_QTDBUS=OFF \
    -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF
  cmake --build "$work/qcoro-build" --parallel "$jobs"
  cmake --install "$work/qcoro-build"
}

build_curl() {
  local version
  version=$(apt-cache "${apt_private[@]}" showsrc curl | sed -n "s/^Version: \(${curl_upstream//./\\.}-.*\)/\1/p" |
    sort -V | tail -n1)
  [ -n "$version" ] || { echo "no curl $curl_upstream source package" >&2; exit 1; }
  debian_source curl "$version" curl-src
  cmake -S "$work/curl-src" -B "$work/curl-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
    -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_KERBEROS_AUTH=ON -DCURL_DISABLE_NEGOTIATE_AUTH=ON \
    -DCURL_DISABLE_COOKIES=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF
  cmake --build "$work/curl-build" --parallel "$jobs"
  cmake --install "$work/curl-build"
}

copy_json() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

pack() {
  # Shipped DLLs carry no symbols.
  find "$prefix" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  local qt_version
  qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/[+~-].*//')
  local archive=$work/qt6-mingw-$qt_version.tar.xz
  tar -C "$work" -cJf "$archive.part" qt6-mingw
  mv "$archive.part" "$archive"
  echo "Made $archive"
}

mkdir -p "$work"
need_packages
enable_sources
write_toolchain
rm -rf "$prefix"
build_qt
build_qcoro
build_curl
copy_json
pack
