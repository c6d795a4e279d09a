#!/bin/bash
# Rates each systemd unit's sandbox as `systemd-analyze security` does and
# fails when one scores above 4.0 ("OK"): a loosened unit shows here, not on
# a collection host. Skips (77) where systemd-analyze cannot rate a file.
# tests/unit_security_test.sh <folder of the units>
set -u
units=${1:?the units folder}
analyze=$(command -v systemd-analyze) || { echo "SKIP: no systemd-analyze"; exit 77; }
if ! "$analyze" security --help 2>/dev/null | grep -q -- '--offline'; then
    echo "SKIP: this systemd-analyze cannot rate a unit file (no --offline)"
    exit 77
fi

status=0
rated=0
for unit in "$units"/*.service; do
    out=$("$analyze" security --offline=yes --threshold=40 --no-pager "$unit" 2>&1)
    rc=$?
    score=$(printf '%s\n' "$out" | sed -nE 's/.*Overall exposure level for [^:]+: ([0-9.]+) .*/\1/p')
    if [ -z "$score" ]; then
        echo "FAIL: $(basename "$unit") was not rated:"
        printf '%s\n' "$out"
        status=1
        continue
    fi
    echo "$(basename "$unit"): $score"
    rated=$((rated + 1))
    # The threshold gives a non-zero exit above it; the score is checked too,
    # in case another version reads --threshold otherwise.
    if [ "$rc" -ne 0 ] || awk -v s="$score" 'BEGIN { exit !(s > 4.0) }'; then
        echo "FAIL: $(basename "$unit") is rated $score, above 4.0:"
        printf '%s\n' "$out" | grep '✗'
        status=1
    fi
done
if [ "$rated" -eq 0 ] && [ "$status" -eq 0 ]; then
    echo "FAIL: no unit in $units"
    status=1
fi
exit "$status"
