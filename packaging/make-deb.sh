#!/usr/bin/env bash
# Builds the Debian package (build-deb/quar-zt_<version>-<revision>_<arch>.deb)
# with Debian's hardening flags, unpacks it into a throwaway root and proves
# what it installs can run here: every library the programs need resolves, and
# the installed utility starts and keeps running offscreen until it is
# stopped. Last, lintian must find no error and no warning. Not part of the
# test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# dpkg-dev: dpkg-shlibdeps and dpkg-buildflags; devscripts: hardening-check
quar_install_missing dpkg-dev lintian devscripts

build=${BUILD_DIR:-build-deb}
# The flags Debian builds its own packages with: fortify, stack protector,
# read-only relocations and immediate binding. CMake has no CPPFLAGS, so the
# preprocessor's go with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Install (and so cpack) builds only what it installs, not the test suites.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quar-zt quar-zt-demo quar-zt-cli quar-zt-sim
rm -f "$build"/quar-zt_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/quar-zt_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "no package was made" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg-deb -x "$deb" "$root"

pages=()
for page in packaging/man/*.1; do
    pages+=("usr/share/man/man1/$(basename "$page").gz")
done
for f in usr/bin/quar-zt usr/bin/quar-zt-demo usr/bin/quar-zt-cli usr/bin/quar-zt-sim usr/share/applications/quar-zt.desktop \
    usr/share/icons/hicolor/scalable/apps/quar-zt.svg usr/share/doc/quar-zt/README.md \
    usr/share/doc/quar-zt/copyright usr/share/doc/quar-zt/changelog.Debian.gz "${pages[@]}"; do
    [ -e "$root/$f" ] || { echo "missing from the package: /$f" >&2; exit 1; }
done
for exe in quar-zt quar-zt-demo quar-zt-cli quar-zt-sim; do
    if file "$root/usr/bin/$exe" | grep -q 'not stripped'; then
        echo "$exe: not stripped" >&2
        exit 1
    fi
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
# The command line runs and ends on its own.
"$root/usr/bin/quar-zt-cli" --version >/dev/null
# The simulated readers print their device and serve until SIGTERM, which
# ends them with status 0.
rc=0
timeout --preserve-status 2 "$root/usr/bin/quar-zt-sim" --unpaced >"$root/sim.out" || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q '^/dev/pts/' "$root/sim.out"; then
    echo "quar-zt-sim did not serve a reader until stopped (status $rc)" >&2
    exit 1
fi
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

# The hardening the flags above ask for. Fortify is shown but not enforced:
# when every libc call's size is unknown to the compiler, as in quar-zt, there
# is no checked call to show. Debian 12's flags do not turn on control-flow
# protection.
hardening-check "$root"/usr/bin/* || true
hardening-check --quiet --nofortify --nocfprotection "$root"/usr/bin/*

# Errors and warnings fail; info tags are shown but may stay.
lintian --fail-on error,warning --display-info "$deb"
echo "$deb ($(stat -c %s "$deb") bytes): unpacks, resolves, starts, hardened, lintian-clean"
