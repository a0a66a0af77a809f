#!/usr/bin/env bash
# Renders the application icon's PNG sizes from dialvane95.svg (needs rsvg-convert, from
# librsvg2-bin). The PNGs are committed, so a build never needs the renderer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" dialvane95.svg -o "dialvane95-$size.png"
done
