#!/usr/bin/env bash
# Builds Qt (Core, Gui, Widgets and the Windows platform plugin) for 64-bit
# Windows with MinGW, from Debian's own qt6-base source, once: the result is
# kept outside the clone, keyed by the versions it was built from, and built
# again only when one of them changes. Prints the Qt prefix on its last line.
#   QUAR_ZT_CACHE   where the cache lives (default ~/.cache/quar-zt)
#   QUAR_JOBS       how many jobs the build runs (default: every core)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/deps.sh"
quar_set_jobs
quar_install_missing "${quar_windows_packages[@]}"
quar_enable_sources

cache="${QUAR_ZT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quar-zt}"
# The host's moc, rcc and uic are used: the source must be their version.
qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
gcc_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
wine_version="$(apt-cache policy libwine-dev | awk '/Candidate:/ {print $2}')"
key="$(printf '%s\n' "$qt_version" "$gcc_version" "$wine_version" | sha256sum | cut -c1-16)"
prefix="$cache/qt6-mingw-$key"
finish_qt() {
    cmake --install build >>build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }
    printf 'qt6-base %s\nmingw %s\nlibwine-dev %s\n' "$qt_version" "$gcc_version" "$wine_version" \
        > "$prefix/.complete"
    cd "$cache"
    rm -rf "$work"
    echo "$prefix"
    exit 0
}
if [ -f "$prefix/.complete" ]; then
    echo "Qt for MinGW: cached in $prefix (qt6-base $qt_version, MinGW $gcc_version)" >&2
    echo "$prefix"
    exit 0
fi

work="$cache/work-$key"
# A build cut short (a killed job, a reboot) goes on where it stopped.
if [ -f "$work/.configured" ]; then
    echo "Qt for MinGW: resuming the build in $work" >&2
    cd "$work"
    cmake --build build --parallel "$QUAR_JOBS" >>build.log 2>&1 || { tail -n 60 build.log >&2; exit 1; }
    finish_qt
fi
echo "Qt for MinGW: building qt6-base $qt_version with MinGW $gcc_version (about 30 minutes)" >&2
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
apt-get source -qq "qt6-base=$qt_version" </dev/null >/dev/null
src="$(find . -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"
[ -n "$src" ] || { echo "no qt6-base source unpacked in $work" >&2; exit 1; }

# Debian's source leaves out the tablet header of the Windows platform
# plugin; Wine's LGPL one stands in, with the few names Wine's own build
# defines for it.
apt-get download -qq "libwine-dev=$wine_version" </dev/null >/dev/null
dpkg-deb -x libwine-dev_*.deb wine-dev
wintab="$src/src/3rdparty/wintab"
mkdir -p "$wintab/wine"
cp "$(find wine-dev -name wintab.h | head -n1)" "$wintab/wine/wintab.h"
cp "$(find wine-dev -name pktdef.h | head -n1)" "$wintab/wine/pktdef.h"
cat > "$wintab/wintab.h" <<'HEADER'
#pragma once
#include <windows.h>
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(func) func##W
#else
#define WINELIB_NAME_AW(func) func##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
#define API WINAPI
#endif
#include "wine/wintab.h"
HEADER
printf '#include "wine/pktdef.h"\n' > "$wintab/pktdef.h"

# The toolchain file stays beside the Qt it configures: Qt loads it by path.
cp "$here/toolchain-mingw.cmake" "$prefix/toolchain-mingw.cmake"
off=(pkg_config network sql dbus printsupport xml concurrent testlib vulkan icu zstd glib jpeg gif
     system_zlib system_pcre2 system_harfbuzz system_freetype system_png system_jpeg
     system_doubleconversion system_libb2 sql_sqlite)
features=()
for f in "${off[@]}"; do features+=("-DFEATURE_$f=OFF"); done
cmake -G Ninja -S "$src" -B build \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain-mingw.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF -DBUILD_WITH_PCH=OFF \
    -DINPUT_opengl=no "${features[@]}" >build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }
touch .configured
cmake --build build --parallel "$QUAR_JOBS" >>build.log 2>&1 || { tail -n 60 build.log >&2; exit 1; }
finish_qt
