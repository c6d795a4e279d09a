#!/usr/bin/env bash
# Builds the Debian package (build-deb/quar-zt_<version>_<arch>.deb), unpacks
# it into a throwaway root and proves what it installs can run here: every
# library the programs need resolves, and the installed utility starts and
# keeps running offscreen until it is stopped. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quar_install_missing dpkg-dev # dpkg-shlibdeps: the package's library dependencies

build=${BUILD_DIR:-build-deb}
# Install (and so cpack) builds only what it installs, not the test suites.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quar-zt quar-zt-demo
rm -f "$build"/quar-zt_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/quar-zt_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "no package was made" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg-deb -x "$deb" "$root"

for f in usr/bin/quar-zt usr/bin/quar-zt-demo usr/share/applications/quar-zt.desktop \
    usr/share/icons/hicolor/scalable/apps/quar-zt.svg usr/share/doc/quar-zt/README.md; do
    [ -e "$root/$f" ] || { echo "missing from the package: /$f" >&2; exit 1; }
done
for exe in quar-zt quar-zt-demo; do
    if ldd "$root/usr/bin/$exe" | grep 'not found'; then
        echo "$exe: libraries missing" >&2
        exit 1
    fi
done

# Still running when timeout stops it (124) means it started and did not die.
for exe in quar-zt quar-zt-demo; do
    rc=0
    QT_QPA_PLATFORM=offscreen timeout 2 "$root/usr/bin/$exe" || rc=$?
    if [ "$rc" -ne 124 ]; then
        echo "$exe ended on its own with status $rc instead of running" >&2
        exit 1
    fi
done
# What `apt-get install ./the.deb` would do on a machine with nothing
# installed, when the package lists are at hand: every dependency resolves.
candidate=$(apt-cache policy libqt6core6 2>/dev/null || true)
if [[ $candidate == *"Candidate: "[0-9]* ]]; then
    status="$root/empty-status"
    : >"$status"
    if ! apt-get install --simulate -o Dir::State::status="$status" "./$deb" >"$root/apt.log" 2>&1; then
        cat "$root/apt.log" >&2
        echo "the package's dependencies do not resolve on an empty system" >&2
        exit 1
    fi
    echo "resolves on an empty system: $(grep -c '^Inst' "$root/apt.log") packages to install"
fi
echo "$deb ($(stat -c %s "$deb") bytes): unpacks, resolves and starts"
