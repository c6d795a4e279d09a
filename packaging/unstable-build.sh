#!/usr/bin/env bash
# packaging/clean-build.sh on Debian unstable, where an upload goes first and
# the newest compiler and Qt are: the source package make-deb.sh left in
# build-deb/ built as a plain user in a fresh sid chroot, into build-unstable/.
# Run before a release (as root); not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
SUITE=unstable BUILD_DIR=${BUILD_DIR:-build-unstable} exec packaging/clean-build.sh "$@"
