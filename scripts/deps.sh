# Sourced by the build scripts: installs the Debian packages the build needs
# when any is missing (unattended; a machine that has them is left alone), and
# the job count every build script takes.

quar_packages=(cmake make g++ pkg-config qt6-base-dev qt6-serialport-dev fonts-freefont-ttf)

quar_install_missing() {
    local missing=()
    for p in "${quar_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq </dev/null
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# What debian/control's Build-Depends names (for the build profiles given, as
# in "nocheck"), installed when any is missing; run in the source tree.
quar_install_build_deps() {
    local profiles=()
    [ -n "${1:-}" ] && profiles=(-P "$1")
    dpkg-checkbuilddeps "${profiles[@]}" >/dev/null 2>&1 && return 0
    echo "Installing the package's build dependencies"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq </dev/null
    "${sudo[@]}" apt-get build-dep -y -qq --no-install-recommends "${profiles[@]}" ./ </dev/null
}

# How many jobs a build runs at once: the count given (a script's -j N),
# else QUAR_JOBS, else every core. Exported as QUAR_JOBS, so that what the
# script starts (another script, the Qt build, the package's build) runs
# with the same count.
quar_set_jobs() {
    QUAR_JOBS=${1:-${QUAR_JOBS:-$(nproc)}}
    if ! [[ $QUAR_JOBS =~ ^[1-9][0-9]*$ ]]; then
        echo "the job count (QUAR_JOBS or -j) must be a whole number of at least 1, not '$QUAR_JOBS'" >&2
        return 2
    fi
    export QUAR_JOBS
}
