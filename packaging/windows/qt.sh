#!/usr/bin/env bash
# Builds Qt (Core, Gui, Widgets, Sql with its SQLite driver only, and the
# Windows platform plugin) for 64-bit Windows with MinGW, from Debian's own
# qt6-base and sqlite3 sources, once: the result is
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
sqlite_version="$(apt-cache policy libsqlite3-0 | awk '/Candidate:/ {print $2}')"
# What of Qt SQL is built belongs to the key: a change here builds Qt again.
sql_config="sql on; drivers: sqlite only, SQLite $sqlite_version linked statically into qsqlite.dll"
key="$(printf '%s\n' "$qt_version" "$gcc_version" "$wine_version" "$sqlite_version" "$sql_config" |
    sha256sum | cut -c1-16)"
prefix="$cache/qt6-mingw-$key"
finish_qt() {
    cmake --install build >>build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }
    printf 'qt6-base %s\nmingw %s\nlibwine-dev %s\nsqlite3 %s\n%s\n' "$qt_version" "$gcc_version" \
        "$wine_version" "$sqlite_version" "$sql_config" > "$prefix/.complete"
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
echo "Qt for MinGW: building qt6-base $qt_version with MinGW $gcc_version (about 35 minutes on 2 cores)" >&2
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

# Debian's source leaves out Qt's copy of SQLite too. Debian's own sqlite3
# source makes the single-file build (tclsh generates it on the host), which
# MinGW compiles into a static library that Qt takes as the system SQLite:
# qsqlite.dll then carries it and needs no sqlite3.dll beside it.
apt-get source -qq "sqlite3=$sqlite_version" </dev/null >/dev/null
sqlite_src="$(cd "$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)" && pwd)"
mkdir -p sqlite-build sqlite/include sqlite/lib
(cd sqlite-build && "$sqlite_src/configure" --disable-tcl && make -j "$QUAR_JOBS" sqlite3.c) \
    >sqlite.log 2>&1 || { tail -n 40 sqlite.log >&2; exit 1; }
x86_64-w64-mingw32-gcc-posix -O2 -DNDEBUG -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
    -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE -DSQLITE_OMIT_LOAD_EXTENSION \
    -c sqlite-build/sqlite3.c -o sqlite-build/sqlite3.o >>sqlite.log 2>&1 ||
    { tail -n 40 sqlite.log >&2; exit 1; }
x86_64-w64-mingw32-ar rcs sqlite/lib/libsqlite3.a sqlite-build/sqlite3.o
cp sqlite-build/sqlite3.h sqlite-build/sqlite3ext.h sqlite/include/

# The toolchain file stays beside the Qt it configures: Qt loads it by path.
cp "$here/toolchain-mingw.cmake" "$prefix/toolchain-mingw.cmake"
off=(pkg_config network dbus printsupport xml concurrent testlib vulkan icu zstd glib jpeg gif
     system_zlib system_pcre2 system_harfbuzz system_freetype system_png system_jpeg
     system_doubleconversion system_libb2 sql_db2 sql_ibase sql_mysql sql_oci sql_odbc sql_psql)
on=(sql sql_sqlite system_sqlite)
features=()
for f in "${off[@]}"; do features+=("-DFEATURE_$f=OFF"); done
for f in "${on[@]}"; do features+=("-DFEATURE_$f=ON"); done
cmake -G Ninja -S "$src" -B build \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain-mingw.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF -DBUILD_WITH_PCH=OFF \
    -DINPUT_opengl=no "${features[@]}" \
    -DSQLite3_INCLUDE_DIR="$work/sqlite/include" -DSQLite3_LIBRARY="$work/sqlite/lib/libsqlite3.a" \
    >build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }
touch .configured
cmake --build build --parallel "$QUAR_JOBS" >>build.log 2>&1 || { tail -n 60 build.log >&2; exit 1; }
finish_qt
