# Sourced by the Windows build and its smoke test: the Debian packages they
# need, installed unattended when missing, and the source archive Qt for
# MinGW is built from.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/deps.sh"

quar_windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    cmake ninja-build dpkg-dev qt6-base-dev-tools nsis zip unzip wine wine64 xz-utils
    python3-markdown tcl8.6 gcc make)
quar_smoke_packages=(xvfb xdotool util-linux procps)

# Qt's source comes from Debian's own archive: a deb-src entry of its own for
# the release this machine runs.
quar_enable_sources() {
    local list=/etc/apt/sources.list.d/quar-zt-sources.sources
    [ -f "$list" ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$codename" | "${sudo[@]}" tee "$list" >/dev/null
    "${sudo[@]}" apt-get update -qq </dev/null
}
