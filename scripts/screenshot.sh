#!/usr/bin/env bash
# Redraws docs/window.png and docs/window@2x.png: the real window on a
# simulated reader after an identification, drawn offscreen at device pixel
# ratio 1 and 2. BUILD_DIR picks the build tree (default: build), QUAR_JOBS
# the build's job count (every core otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quar_set_jobs
quar_install_missing

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$QUAR_JOBS" --target quar-zt-screenshot
mkdir -p docs
for ratio in 1 2; do
    out=docs/window.png
    [ "$ratio" = 1 ] || out="docs/window@${ratio}x.png"
    env -u QT_SCREEN_SCALE_FACTORS QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR="$ratio" \
        "$build/app/quar-zt-screenshot" "$out"
done
