#!/usr/bin/env bash
# The Windows edition, cross-built: see ../../build-windows.
#   build.sh [-j N]   N jobs for Qt's build and the programs' (or QUAR_JOBS=N;
#                     every core otherwise)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/build-win64"
source "$here/deps.sh"
jobs=
case "${1:-}" in
"") ;;
-j) jobs=${2:-} ;;
-j*) jobs=${1#-j} ;;
*)
    echo "usage: ./build-windows [-j N]" >&2
    exit 2
    ;;
esac
quar_set_jobs "$jobs"

qt="$("$here/qt.sh" | tail -n1)"
echo "Qt for MinGW: $qt" >&2

mkdir -p "$out"
# A build folder configured on another Qt (an older cache key) keeps that
# Qt's paths in its cache: it starts again.
if [ -f "$out/build/CMakeCache.txt" ] && [ "$(cat "$out/build/.qt-prefix" 2>/dev/null)" != "$qt" ]; then
    rm -rf "$out/build"
fi
mkdir -p "$out/build"
printf '%s\n' "$qt" >"$out/build/.qt-prefix"
cmake -G Ninja -S "$root" -B "$out/build" \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX="$out/stage" >"$out/cmake.log" 2>&1 ||
    { tail -n 40 "$out/cmake.log" >&2; exit 1; }
cmake --build "$out/build" --parallel "$QUAR_JOBS"
rm -rf "$out/stage"
cmake --install "$out/build" >/dev/null
"$here/package.sh" "$qt" "$out/stage" "$out"
