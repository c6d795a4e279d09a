#!/usr/bin/env bash
# Renders the PNG icons and the Windows icon from quar-zt.svg. Run by hand
# after changing the SVG and commit what it writes: the build itself needs
# neither tool.   needs librsvg2-bin (rsvg-convert) and icoutils (icotool)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
svg="$here/../quar-zt.svg"
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
    mkdir -p "$here/$s"
    rsvg-convert -w "$s" -h "$s" "$svg" -o "$here/$s/quar-zt.png"
done
# The sizes Explorer, the task bar and the title bar ask for.
# The 256-pixel one is kept as PNG inside the icon, as Windows allows.
ico=()
for s in 16 24 32 48 64; do
    ico+=("$here/$s/quar-zt.png")
done
icotool -c -o "$here/../windows/quar-zt.ico" "${ico[@]}" -r "$here/256/quar-zt.png"
