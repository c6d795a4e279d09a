#!/usr/bin/env bash
# Builds the source package that packaging/make-deb.sh left in build-deb/
# on a clean Debian 12: a fresh bookworm chroot (debootstrap's buildd
# variant, so build-essential and nothing else) that installs only what the
# .dsc's Build-Depends names, then unpacks the source and runs
# dpkg-buildpackage -us -uc as an unprivileged user, the suites included
# (DEB_BUILD_OPTIONS=nocheck leaves them out, as the package does).
# SUITE=unstable (packaging/unstable-build.sh) builds on another Debian the
# same way, in a folder of its own; QUAR_MIRROR names another mirror, and
# QUAR_MIRROR_FROZEN=1 lets apt take a frozen copy's expired Release files.
# The chroot's /dev holds only null, zero, full, random, urandom, tty, the
# links into /proc/self/fd and a pseudo-terminal instance of its own, all
# inside a private mount namespace that ends with the build. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quar_install_missing debootstrap devscripts
[ "$(id -u)" -eq 0 ] || { echo "run as root: it makes a chroot" >&2; exit 1; }

src=${SRC_DIR:-build-deb}
suite=${SUITE:-bookworm}
out=${BUILD_DIR:-build-clean}
mirror=${QUAR_MIRROR:-http://deb.debian.org/debian}
# A frozen copy of a mirror (QUAR_MIRROR_FROZEN=1) keeps unstable's Release
# past its Valid-Until date; apt refuses that unless told.
apt_options=
[ -n "${QUAR_MIRROR_FROZEN:-}" ] && apt_options="-o Acquire::Check-Valid-Until=false"
dscs=("$src"/quar-zt_*.dsc)
dsc=${dscs[0]}
[ -f "$dsc" ] || { echo "no source package in $src: run packaging/make-deb.sh first" >&2; exit 1; }

# The base system is made once and kept as a tarball; each build gets a fresh
# copy of it, so nothing a previous build installed is there.
mkdir -p "$out"
base="$out/$suite-buildd.tar"
if [ ! -f "$base" ]; then
    rm -rf "$out/base"
    debootstrap --variant=buildd "$suite" "$out/base" "$mirror" >"$out/debootstrap.log" 2>&1 ||
        { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
    tar -C "$out/base" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$out/base"
fi
root="$out/root"
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/build"
dcmd cp "$dsc" "$root/build/"
# QUAR_JOBS=N builds with N jobs; every core otherwise, at most 8.
if [ -n "${QUAR_JOBS:-}" ]; then
    quar_set_jobs
    jobs=$QUAR_JOBS
else
    jobs=$(nproc)
    [ "$jobs" -gt 8 ] && jobs=8
fi

# Inside the chroot, as root: the build dependencies, then the build as a
# user who owns nothing else.
cat >"$root/build/run.sh" <<INNER
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}"
# apt-get takes the profile as its own word, dpkg-buildpackage only joined.
profiles=() build_profiles=
if [[ " \$DEB_BUILD_OPTIONS " == *" nocheck "* ]]; then
    profiles=(-P nocheck) build_profiles=--build-profiles=nocheck
fi
apt-get update -qq $apt_options
apt-get build-dep -y -qq --no-install-recommends $apt_options "\${profiles[@]}" ./build/$(basename "$dsc") >/build/build-dep.log
useradd --create-home builder
chown -R builder: /build
cd /build
runuser -u builder -- bash -c "dpkg-source -x $(basename "$dsc") src && cd src && dpkg-buildpackage -us -uc -j$jobs \$build_profiles"
INNER

unshare --mount --propagation private bash -euo pipefail -c '
root=$1
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=0755 tmpfs "$root/dev"
for d in null zero full random urandom tty; do
    touch "$root/dev/$d"
    mount --bind "/dev/$d" "$root/dev/$d"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
chroot "$root" bash /build/run.sh
' quar-clean "$root" >"$out/build.log" 2>&1 || {
    tail -n 60 "$out/build.log" >&2
    echo "the clean build failed; the whole log: $out/build.log" >&2
    exit 1
}
ls -l "$root"/build/*.deb "$root"/build/*.changes
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$out/build.log" || true
echo "built on a clean $suite from $(basename "$dsc") as a plain user: the Build-Depends are complete"
