#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 60), starting from the corpus in fuzz/corpus/<target>.
# New inputs and crash artifacts go to build-fuzz/, not into the repo.
#   fuzz/run.sh [seconds] [target...]      QUAR_JOBS=N: build with N jobs
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quar_set_jobs || exit 2
# libFuzzer ships in libclang-rt-14-dev, which clang only recommends.
quar_install_missing clang libclang-rt-14-dev || exit 1
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(replies record_line getinput)

build=build-fuzz
CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$QUAR_JOBS" --target "${targets[@]/%/_fuzz}" >/dev/null || exit 1

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
status=0
summary=()
for t in "${targets[@]}"; do
    work="$build/work/$t"
    mkdir -p "$work/corpus" "$work/artifacts"
    log="$work/run.log"
    echo "== $t: ${seconds}s"
    "$build/${t}_fuzz" "$work/corpus" "fuzz/corpus/$t" -max_total_time="$seconds" \
        -max_len=1100 -timeout=10 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        >"$log" 2>&1
    rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ $rc -ne 0 ]; then
        status=1
        grep -E '^(==[0-9]+==ERROR|SUMMARY|invariant broken|.*runtime error)' "$log" | head -5
        grep -E 'Test unit written to' "$log"
        summary+=("$t: FAILED after ${execs:-?} executions (log: $log)")
    else
        summary+=("$t: ${execs:-?} executions in ${seconds}s")
    fi
done
printf '%s\n' "${summary[@]}"
exit $status
