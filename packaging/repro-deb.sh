#!/usr/bin/env bash
# Shows the Debian package is reproducible: packaging/make-deb.sh builds the
# committed HEAD twice, the second time at another path, with another umask,
# time zone and job count, and every .deb (the package and its -dbgsym) and
# the source package's tarballs must be the same bytes. File times inside are
# clamped to the changelog's date, so the clock between the two builds does
# not count. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${BUILD_DIR:-build-repro}
rm -rf "$out"
mkdir -p "$out"
first="$out/first"
second="$out/second/at/another/depth"

echo "first build: $first"
BUILD_DIR="$first" packaging/make-deb.sh >"$out/first.log" 2>&1 ||
    { tail -n 40 "$out/first.log" >&2; exit 1; }
echo "second build: $second"
(umask 0002 && BUILD_DIR="$second" TZ=Asia/Kathmandu QUAR_JOBS=3 \
    packaging/make-deb.sh) >"$out/second.log" 2>&1 ||
    { tail -n 40 "$out/second.log" >&2; exit 1; }

status=0
compared=0
for a in "$first"/*.deb "$first"/*.orig.tar.* "$first"/*.debian.tar.*; do
    b="$second/$(basename "$a")"
    compared=$((compared + 1))
    if [ ! -f "$b" ]; then
        echo "DIFFERS: the second build made no $(basename "$a")"
        status=1
    elif cmp -s "$a" "$b"; then
        echo "identical: $(sha256sum "$a" | cut -c1-16)  $(basename "$a")"
    else
        echo "DIFFERS: $(basename "$a")"
        diff <(dpkg-deb -c "$a" 2>/dev/null) <(dpkg-deb -c "$b" 2>/dev/null) | head -n 20 || true
        command -v diffoscope >/dev/null && echo "  diffoscope $a $b shows where"
        status=1
    fi
done
[ "$compared" -ge 4 ] || { echo "only $compared files to compare" >&2; exit 1; }
[ "$status" -eq 0 ] && echo "two builds of $(git rev-parse --short HEAD): $compared files, byte for byte the same"
exit "$status"
