#!/usr/bin/env bash
# The one command for the Debian package: installs what debian/control says
# the build needs, makes the upstream tarball, builds the source and binary
# packages with dpkg-buildpackage into build-deb/ (quar-zt-cli and quar-zt,
# each with its -dbgsym, the .dsc and the .changes), and proves what they
# install can run here: every library the programs need resolves, quar-zt-cli
# needs no GUI library, no file is in both, the binaries are stripped, built
# with Debian's -O2 and hardened, and the installed programs start and keep
# running offscreen until they are stopped. Last, lintian --pedantic on the
# .changes must find no error and no warning.
#
# What it builds: with --release vX.Y.Z, or when HEAD is that tag, the release
# the tag names (its git archive is the upstream tarball, its debian/changelog
# the version); any other commit is a snapshot of HEAD,
# <release>+git<YYYYMMDD.HHMMSS>.<commit>-1 from the commit's own time, with a
# changelog entry of its own in the build's copy only, so two commits give two
# versions and the same commit the same bytes.
#
# --user ACCOUNT (as root) runs dpkg-buildpackage as that account, with no
# home, in a folder of its own under /tmp, as Debian's build daemons build; CI
# builds so as nobody, so a test that cannot run there shows at once.
# DEB_BUILD_OPTIONS=nocheck builds without the test suites; QUAR_JOBS=N (or
# its older name QUAR_DEB_JOBS) builds with N jobs, every core otherwise. Says
# each stage as it begins; the build's own output goes to build.log beside the
# packages. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quar_set_jobs "${QUAR_JOBS:-${QUAR_DEB_JOBS:-}}"
stage() { echo "make-deb: $*"; }
stage "installing what the build needs, where it is missing"
# dpkg-dev: dpkg-buildpackage; devscripts: hardening-check; git: the tarball
# appstream: the installed tree's metainfo
quar_install_missing dpkg-dev debhelper devscripts lintian git appstream

release='' user=''
while [ $# -gt 0 ]; do
    case $1 in
    --user) [ $# -ge 2 ] || { echo "--user needs an account, as in nobody" >&2; exit 2; }
        user=$2; shift 2 ;;
    --user=*) user=${1#--user=}; shift ;;
    --release) [ $# -ge 2 ] || { echo "--release needs a tag, as in v1.0.0" >&2; exit 2; }
        release=$2; shift 2 ;;
    --release=*) release=${1#--release=}; shift ;;
    *) echo "usage: $0 [--release vX.Y.Z] [--user ACCOUNT]" >&2; exit 2 ;;
    esac
done
# Not root already is what --user asks for: the build runs as the caller.
if [ -n "$user" ] && [ "$(id -u)" -ne 0 ]; then
    user=
elif [ -n "$user" ]; then
    id -u "$user" >/dev/null 2>&1 || { echo "no account $user" >&2; exit 2; }
fi

out=${BUILD_DIR:-build-deb}
profiles=
[[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]] && profiles=nocheck
quar_install_build_deps "$profiles"

# HEAD tagged as the release its changelog names is that release.
changelog_upstream=$(dpkg-parsechangelog -S Version)
changelog_upstream=${changelog_upstream%-*}
if [ -z "$release" ] && [ "$(git tag --points-at HEAD --list "v$changelog_upstream")" = "v$changelog_upstream" ]; then
    release=v$changelog_upstream
fi
if [ -n "$release" ]; then
    commit=$(git rev-parse --verify --quiet "refs/tags/$release^{commit}") ||
        { echo "no tag $release" >&2; exit 2; }
else
    commit=$(git rev-parse HEAD)
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "note: building the committed HEAD; changes not committed are not in it" >&2
    fi
fi
short=$(git rev-parse "$commit" | cut -c1-7)
changelog=$(mktemp)
scratch=("$changelog")
trap 'rm -rf "${scratch[@]}"' EXIT
git show "$commit:debian/changelog" >"$changelog"
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
upstream=${version%-*}
if [ -n "$release" ]; then
    [ "$release" = "v$upstream" ] ||
        { echo "$release's debian/changelog is of $upstream: its tag would be v$upstream" >&2; exit 2; }
else
    # The commit's own time in UTC, not the clock's: the same commit, the same
    # version and bytes.
    stamp=$(TZ=UTC0 git log -1 --format=%cd --date=format-local:%Y%m%d.%H%M%S "$commit")
    upstream="$upstream+git$stamp.$short"
    version="$upstream-1"
fi

# The upstream tarball is the commit without debian/: git archive gives the
# same bytes for the same commit (every file dated by the commit), and gzip -n
# leaves out a name and a time of its own.
what="a snapshot of $short"
[ -n "$release" ] && what="the release $release ($short)"
stage "the upstream tarball of $what, version $version"
rm -rf "$out"
mkdir -p "$out"
log="$(cd "$out" && pwd)/build.log"
# --user builds as Debian's build daemons do, as an account that owns nothing
# but the build: in a folder of its own, whose packages then come to $out.
work=$out
if [ -n "$user" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/quar-deb.XXXXXX")
    scratch+=("$work")
    chmod 0755 "$work"
fi
orig="$work/quar-zt_$upstream.orig.tar.gz"
git archive --format=tar --prefix="quar-zt-$upstream/" "$commit" -- . ':(exclude)debian' | gzip -9n >"$orig"
src="$work/quar-zt-$upstream"
tar -xzf "$orig" -C "$work"
git archive --format=tar "$commit" debian | tar -x -C "$src"
if [ -z "$release" ]; then
    {
        echo "quar-zt ($version) $(dpkg-parsechangelog -l "$changelog" -S Distribution); urgency=medium"
        echo
        echo "  * A snapshot of commit $(git rev-parse "$commit")."
        echo
        echo " -- $(dpkg-parsechangelog -l "$changelog" -S Maintainer)  $(TZ=UTC0 LC_ALL=C git log -1 \
            --format=%cd --date='format-local:%a, %d %b %Y %H:%M:%S +0000' "$commit")"
        echo
        cat "$changelog"
    } >"$src/debian/changelog"
fi

suites="with the test suites"
[ -n "$profiles" ] && suites="without the test suites"
as=()
if [ -n "$user" ] && [ "$(id -u)" -eq 0 ]; then
    chown -R "$user:" "$work"
    # Its home is not there, as on a build daemon.
    as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env HOME=/nonexistent USER="$user" LOGNAME="$user")
fi
stage "dpkg-buildpackage${user:+ as $user} with $QUAR_JOBS jobs, $suites (a few minutes); its log: $log"
(cd "$src" && "${as[@]}" dpkg-buildpackage -us -uc -j"$QUAR_JOBS" ${profiles:+-P"$profiles"}) >"$log" 2>&1 || {
    tail -n 60 "$log" >&2
    echo "dpkg-buildpackage failed; the whole log: $log" >&2
    exit 1
}
if [ "$work" != "$out" ]; then
    mv "$work"/*.deb "$work"/*.dsc "$work"/*.changes "$work"/*.buildinfo "$work"/*.tar.* "$out/"
    chown -R --reference="$out" "$out"
fi
arch=$(dpkg --print-architecture)
cli_deb="$out/quar-zt-cli_${version}_$arch.deb"
window_deb="$out/quar-zt_${version}_$arch.deb"
changes="$out/quar-zt_${version}_$arch.changes"
for f in "$cli_deb" "$window_deb" "$out/quar-zt-cli-dbgsym_${version}_$arch.deb" \
    "$out/quar-zt-dbgsym_${version}_$arch.deb" "$changes" "$out/quar-zt_$version.dsc"; do
    [ -f "$f" ] || { echo "dpkg-buildpackage made no $f" >&2; exit 1; }
done
# Debian's build type: nothing of CMake's Release (-O3 -DNDEBUG) on top.
if ! grep -q -- '-DCMAKE_BUILD_TYPE=None' "$out/build.log" || grep -q -- '-O3' "$out/build.log"; then
    echo "not built with Debian's flags as they are (see $out/build.log)" >&2
    exit 1
fi

stage "what the packages install: their files, stripped binaries, their libraries, the debugging symbols"
root=$(mktemp -d)
scratch+=("$root")
for deb in "$cli_deb" "$window_deb"; do
    dpkg-deb --field "$deb" Package Version Architecture Depends Breaks Replaces
done
# Each package apart, and both together as they are installed.
mkdir "$root/cli" "$root/window" "$root/both"
dpkg-deb -x "$cli_deb" "$root/cli"
dpkg-deb -x "$window_deb" "$root/window"
dpkg-deb -x "$cli_deb" "$root/both"
dpkg-deb -x "$window_deb" "$root/both"

man=usr/share/man/man1
cli_doc=usr/share/doc/quar-zt-cli
for f in usr/bin/quar-zt-cli usr/bin/quar-zt-sim usr/libexec/quar-zt/quar-zt-mail-failure \
    $man/quar-zt-cli.1.gz $man/quar-zt-sim.1.gz \
    usr/share/bash-completion/completions/quar-zt-cli usr/share/zsh/vendor-completions/_quar-zt-cli \
    usr/share/fish/vendor_completions.d/quar-zt-cli.fish usr/share/bash-completion/completions/quar-zt-sim \
    $cli_doc/README.md $cli_doc/docs/USER_GUIDE.md $cli_doc/docs/COMMAND_LINE.md \
    lib/systemd/system/quar-zt-watch.service lib/systemd/system/quar-zt-collect.timer \
    lib/systemd/system/quar-zt-push.service lib/systemd/system/quar-zt-push.timer \
    usr/lib/sysusers.d/quar-zt.conf usr/lib/tmpfiles.d/quar-zt.conf \
    $cli_doc/examples/quar-zt-collect.cron $cli_doc/copyright $cli_doc/changelog.Debian.gz; do
    [ -e "$root/cli/$f" ] || { echo "missing from quar-zt-cli: /$f" >&2; exit 1; }
done
for f in usr/bin/quar-zt usr/bin/quar-zt-demo $man/quar-zt.1.gz $man/quar-zt-demo.1.gz \
    usr/share/applications/quar-zt.desktop usr/share/icons/hicolor/scalable/apps/quar-zt.svg \
    usr/share/icons/hicolor/16x16/apps/quar-zt.png usr/share/icons/hicolor/256x256/apps/quar-zt.png \
    usr/share/metainfo/invalid.quar_zt.utility.metainfo.xml \
    usr/share/doc/quar-zt/copyright usr/share/doc/quar-zt/changelog.Debian.gz; do
    [ -e "$root/window/$f" ] || { echo "missing from quar-zt: /$f" >&2; exit 1; }
done
# Every manual page written is in one of the two.
for page in packaging/man/*.1; do
    f=$man/$(basename "$page").gz
    [ -e "$root/both/$f" ] || { echo "in neither package: /$f" >&2; exit 1; }
done
# The developer's documents are in neither; no file is in both.
if find "$root/both/usr/share/doc" -name ARCHITECTURE.md -o -name DEVELOPMENT.md | grep .; then
    echo "a developer's document is packaged" >&2
    exit 1
fi
if comm -12 <(dpkg-deb -c "$cli_deb" | grep -v '^d' | awk '{print $6}' | sort) \
    <(dpkg-deb -c "$window_deb" | grep -v '^d' | awk '{print $6}' | sort) | grep .; then
    echo "files in both packages" >&2
    exit 1
fi
for exe in quar-zt quar-zt-demo quar-zt-cli quar-zt-sim; do
    if file "$root/both/usr/bin/$exe" | grep -q 'not stripped'; then
        echo "$exe: not stripped" >&2
        exit 1
    fi
    if readelf -S "$root/both/usr/bin/$exe" | grep -q '\.comment'; then
        echo "$exe: still has a .comment section" >&2
        exit 1
    fi
    if ldd "$root/both/usr/bin/$exe" | grep 'not found'; then
        echo "$exe: libraries missing" >&2
        exit 1
    fi
done
# The collection host's package: Qt Core, Qt Serial Port and the C++
# runtime, no GUI library, and none of them among its dependencies.
gui='libQt6(Gui|Widgets|OpenGL|DBus|XcbQpa)|libX|libxcb|libGL|libEGL|libfontconfig|libfreetype'
for exe in quar-zt-cli quar-zt-sim; do
    if ldd "$root/cli/usr/bin/$exe" | grep -E "$gui"; then
        echo "$exe links a GUI library" >&2
        exit 1
    fi
done
cli_depends=$(dpkg-deb --field "$cli_deb" Depends)
if grep -Eq 'libqt6(gui|widgets|opengl|dbus)|fonts-' <<<"$cli_depends"; then
    echo "quar-zt-cli depends on the desktop: $cli_depends" >&2
    exit 1
fi
# The debugging symbols went to the -dbgsym packages, one file per program.
for pkg in quar-zt-cli quar-zt; do
    dbgsym="$out/$pkg-dbgsym_${version}_$arch.deb"
    debug=$(dpkg-deb -c "$dbgsym" | grep -c '/usr/lib/debug/.build-id/.*\.debug$' || true)
    [ "$debug" -ge 2 ] || { echo "$dbgsym holds $debug debug files, not one per program" >&2; exit 1; }
done

# What a software centre reads of the installed tree: the metainfo, the
# desktop entry it launches and the icon.
stage "the installed tree's metainfo"
appstreamcli validate-tree --pedantic --no-net "$root/both" ||
    { echo "the metainfo of the installed tree does not validate" >&2; exit 1; }

# Still running when timeout stops it (124) means it started and did not die.
stage "starting the installed programs"
for exe in quar-zt quar-zt-demo; do
    rc=0
    QT_QPA_PLATFORM=offscreen timeout 2 "$root/both/usr/bin/$exe" || rc=$?
    if [ "$rc" -ne 124 ]; then
        echo "$exe ended on its own with status $rc instead of running" >&2
        exit 1
    fi
done
# The command line runs and ends on its own.
"$root/cli/usr/bin/quar-zt-cli" --version >/dev/null
# The simulated readers print their device and serve until SIGTERM, which
# ends them with status 0.
rc=0
timeout --preserve-status 2 "$root/cli/usr/bin/quar-zt-sim" --unpaced >"$root/sim.out" || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q '^/dev/pts/' "$root/sim.out"; then
    echo "quar-zt-sim did not serve a reader until stopped (status $rc)" >&2
    exit 1
fi
# What `apt-get install ./the.deb` would do on a machine with nothing
# installed, when the package lists are at hand: every dependency resolves,
# for the command line alone and for both.
stage "whether their dependencies resolve on an empty system"
candidate=$(apt-cache policy libqt6core6 2>/dev/null || true)
if [[ $candidate == *"Candidate: "[0-9]* ]]; then
    status="$root/empty-status"
    : >"$status"
    for what in quar-zt-cli "quar-zt-cli and quar-zt"; do
        debs=("./$cli_deb")
        [ "$what" = quar-zt-cli ] || debs+=("./$window_deb")
        if ! apt-get install --simulate -o Dir::State::status="$status" "${debs[@]}" >"$root/apt.log" 2>&1; then
            cat "$root/apt.log" >&2
            echo "the dependencies of $what do not resolve on an empty system" >&2
            exit 1
        fi
        echo "$what on an empty system: $(grep -c '^Inst' "$root/apt.log") packages to install"
    done
fi

# The hardening debian/rules asks for. Fortify is shown but not enforced:
# when every libc call's size is unknown to the compiler, as in quar-zt, there
# is no checked call to show. Debian 12's flags do not turn on control-flow
# protection.
stage "the binaries' hardening"
hardening-check "$root"/both/usr/bin/* || true
hardening-check --quiet --nofortify --nocfprotection "$root"/both/usr/bin/*

# Source, package and debugging symbols: errors and warnings fail, the
# information and pedantic tags are shown but may stay.
stage "lintian --pedantic on $(basename "$changes")"
lintian --pedantic --fail-on error,warning --display-info "$changes"
ls -l "$out"/*.deb "$out"/*.dsc "$out"/*.changes
echo "$(basename "$cli_deb") and $(basename "$window_deb"): built from source by dpkg-buildpackage, unpack, resolve, start, hardened, lintian-clean"
echo "the build's log: $log"
