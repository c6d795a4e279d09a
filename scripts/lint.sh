#!/usr/bin/env bash
# Static analysis of the project's own code: clang-tidy (checks in .clang-tidy)
# and cppcheck (suppressions in scripts/cppcheck.supp). Optional tools, not
# part of CI. Exits non-zero when either reports anything.
#   scripts/lint.sh [file-regex]     e.g. scripts/lint.sh '/(link|protocol)/'
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-lint
fuzzbuild=build-lint-fuzz
filter=${1:-.}

source scripts/deps.sh
# QUAR_JOBS=N for N jobs at once (every core otherwise).
quar_set_jobs || exit 2
jobs=$QUAR_JOBS
quar_install_missing clang-tidy cppcheck || exit 2

# Configures a build tree with a compilation database and runs only its moc
# steps: the sources include their generated .moc files.
prepare() {
    local dir=$1
    shift
    "$@" -B "$dir" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || return 1
    local autogen
    mapfile -t autogen < <(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \(.*_autogen\)$/\1/p')
    cmake --build "$dir" -j"$jobs" --target "${autogen[@]}" >/dev/null
}
prepare "$build" cmake -S . -DCMAKE_BUILD_TYPE=Debug || exit 2
databases=("$build")
# The fuzz targets are a clang-only project of their own.
if command -v clang++ >/dev/null && prepare "$fuzzbuild" env CXX=clang++ cmake -S fuzz; then
    databases+=("$fuzzbuild")
fi

# The project's own sources in a database: no moc output, nothing from a
# build tree.
sources() {
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" |
        grep -v "^$root/build" | grep -E "$filter" | sort -u
}

status=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== clang-tidy"
: >"$out/seen"
for db in "${databases[@]}"; do
    # link/ and protocol/ are in both databases: check them once.
    sources "$db" | grep -vxF -f "$out/seen" >"$out/files"
    cat "$out/files" >>"$out/seen"
    mkdir -p "$out/tidy"
    # One output file per source, so parallel runs cannot mix their lines.
    xargs -P "$jobs" -I{} sh -c \
        'clang-tidy -p "$1" --quiet "$2" >"$3/$(basename "$2").$$" 2>/dev/null' _ "$db" {} \
        "$out/tidy" <"$out/files"
done
# A header's finding shows once for each file that includes it.
cat "$out"/tidy/* 2>/dev/null | grep -E "^$root/.*: (warning|error): " | sort -u |
    sed "s|^$root/||" >"$out/tidy.txt"
cat "$out/tidy.txt"
[ -s "$out/tidy.txt" ] && status=1

echo "== cppcheck"
# Qt's own headers stay out of the analysis: its qt library file tells
# cppcheck what the macros mean.
: >"$out/checked"
for db in "${databases[@]}"; do
    sources "$db" | grep -vxF -f "$out/checked" >"$out/files"
    cat "$out/files" >>"$out/checked"
    mapfile -t only < <(sed "s|^$root/|--file-filter=|" "$out/files")
    [ ${#only[@]} -eq 0 ] && continue
    cppcheck --project="$db/compile_commands.json" "${only[@]}" --library=qt \
        --enable=warning,performance,portability --inline-suppr \
        --suppressions-list=scripts/cppcheck.supp --std=c++20 --quiet --error-exitcode=1 \
        -j "$jobs" --template='{file}:{line}: {severity}: {message} [{id}]' 2>&1 || status=1
done
exit $status
