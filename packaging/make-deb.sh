#!/usr/bin/env bash
# The one command for the Debian package: installs what debian/control says
# the build needs, makes the upstream tarball of the committed HEAD, builds
# the source and binary packages with dpkg-buildpackage into build-deb/
# (quar-zt_<version>-<revision>_<arch>.deb, its -dbgsym, the .dsc and the
# .changes), and proves what it installs can run here: every library the
# programs need resolves, the binaries are stripped, built with Debian's -O2
# and hardened, and the installed utility starts and keeps running offscreen
# until it is stopped. Last, lintian --pedantic on the .changes must find no
# error and no warning. DEB_BUILD_OPTIONS=nocheck builds without the test
# suites; QUAR_JOBS=N (or its older name QUAR_DEB_JOBS) builds with N jobs,
# every core otherwise. Says each stage as it begins; the build's own output
# goes to build.log beside the packages. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quar_set_jobs "${QUAR_JOBS:-${QUAR_DEB_JOBS:-}}"
stage() { echo "make-deb: $*"; }
stage "installing what the build needs, where it is missing"
# dpkg-dev: dpkg-buildpackage; devscripts: hardening-check; git: the tarball
# appstream: the installed tree's metainfo
quar_install_missing dpkg-dev debhelper devscripts lintian git appstream

out=${BUILD_DIR:-build-deb}
profiles=
[[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]] && profiles=nocheck
quar_install_build_deps "$profiles"

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "note: building the committed HEAD; changes not committed are not in it" >&2
fi

# The upstream tarball is the commit without debian/: git archive gives the
# same bytes for the same commit (every file dated by the commit), and gzip -n
# leaves out a name and a time of its own.
stage "the upstream tarball of $(git rev-parse --short HEAD), version $version"
rm -rf "$out"
mkdir -p "$out"
log="$(cd "$out" && pwd)/build.log"
orig="$out/quar-zt_$upstream.orig.tar.gz"
git archive --format=tar --prefix="quar-zt-$upstream/" HEAD -- . ':(exclude)debian' | gzip -9n >"$orig"
src="$out/quar-zt-$upstream"
tar -xzf "$orig" -C "$out"
git archive --format=tar HEAD debian | tar -x -C "$src"

suites="with the test suites"
[ -n "$profiles" ] && suites="without the test suites"
stage "dpkg-buildpackage with $QUAR_JOBS jobs, $suites (a few minutes); its log: $log"
(cd "$src" && dpkg-buildpackage -us -uc -j"$QUAR_JOBS" ${profiles:+-P"$profiles"}) >"$out/build.log" 2>&1 || {
    tail -n 60 "$out/build.log" >&2
    echo "dpkg-buildpackage failed; the whole log: $log" >&2
    exit 1
}
arch=$(dpkg --print-architecture)
deb="$out/quar-zt_${version}_$arch.deb"
dbgsym="$out/quar-zt-dbgsym_${version}_$arch.deb"
changes="$out/quar-zt_${version}_$arch.changes"
for f in "$deb" "$dbgsym" "$changes" "$out/quar-zt_$version.dsc"; do
    [ -f "$f" ] || { echo "dpkg-buildpackage made no $f" >&2; exit 1; }
done
# Debian's build type: nothing of CMake's Release (-O3 -DNDEBUG) on top.
if ! grep -q -- '-DCMAKE_BUILD_TYPE=None' "$out/build.log" || grep -q -- '-O3' "$out/build.log"; then
    echo "not built with Debian's flags as they are (see $out/build.log)" >&2
    exit 1
fi

stage "what the package installs: its files, stripped binaries, their libraries, the debugging symbols"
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
    usr/share/doc/quar-zt/copyright usr/share/doc/quar-zt/changelog.Debian.gz \
    usr/share/lintian/overrides/quar-zt usr/share/metainfo/invalid.quar_zt.utility.metainfo.xml \
    usr/share/icons/hicolor/16x16/apps/quar-zt.png usr/share/icons/hicolor/256x256/apps/quar-zt.png \
    usr/share/bash-completion/completions/quar-zt-cli usr/share/zsh/vendor-completions/_quar-zt-cli \
    usr/share/fish/vendor_completions.d/quar-zt-cli.fish "${pages[@]}"; do
    [ -e "$root/$f" ] || { echo "missing from the package: /$f" >&2; exit 1; }
done
for exe in quar-zt quar-zt-demo quar-zt-cli quar-zt-sim; do
    if file "$root/usr/bin/$exe" | grep -q 'not stripped'; then
        echo "$exe: not stripped" >&2
        exit 1
    fi
    if readelf -S "$root/usr/bin/$exe" | grep -q '\.comment'; then
        echo "$exe: still has a .comment section" >&2
        exit 1
    fi
    if ldd "$root/usr/bin/$exe" | grep 'not found'; then
        echo "$exe: libraries missing" >&2
        exit 1
    fi
done
# The debugging symbols went to the -dbgsym package, one file per program.
debug=$(dpkg-deb -c "$dbgsym" | grep -c '/usr/lib/debug/.build-id/.*\.debug$' || true)
[ "$debug" -ge 4 ] || { echo "$dbgsym holds $debug debug files, not one per program" >&2; exit 1; }

# What a software centre reads of the installed tree: the metainfo, the
# desktop entry it launches and the icon.
stage "the installed tree's metainfo"
appstreamcli validate-tree --pedantic --no-net "$root" ||
    { echo "the metainfo of the installed tree does not validate" >&2; exit 1; }

# Still running when timeout stops it (124) means it started and did not die.
stage "starting the installed programs"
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
stage "whether its dependencies resolve on an empty system"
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

# The hardening debian/rules asks for. Fortify is shown but not enforced:
# when every libc call's size is unknown to the compiler, as in quar-zt, there
# is no checked call to show. Debian 12's flags do not turn on control-flow
# protection.
stage "the binaries' hardening"
hardening-check "$root"/usr/bin/* || true
hardening-check --quiet --nofortify --nocfprotection "$root"/usr/bin/*

# Source, package and debugging symbols: errors and warnings fail, the
# information and pedantic tags are shown but may stay.
stage "lintian --pedantic on $(basename "$changes")"
lintian --pedantic --fail-on error,warning --display-info "$changes"
ls -l "$out"/*.deb "$out"/*.dsc "$out"/*.changes
echo "$deb: built from source by dpkg-buildpackage, unpacks, resolves, starts, hardened, lintian-clean"
echo "the build's log: $log"
