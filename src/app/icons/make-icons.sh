#!/usr/bin/env bash
# Draws the program's icon (two overlapping rings, white and amber, on a blue rounded square) at every
# size the program and the hicolor theme use. Run once after changing the artwork, then commit the PNGs.
# Needs ImageMagick's convert. Each size is drawn 8 times larger and scaled down, which smooths the
# edges; the small sizes get thicker strokes so that the rings still read at 16 px.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

draw() {
    local size=$1 margin=$2 stroke=$3 radius=$4 offset=$5
    local big=$((size * 8))
    # Geometry on a 256 grid, scaled to the drawing canvas.
    awk -v big="$big" -v stroke="$stroke" -v radius="$radius" -v offset="$offset" -v margin="$margin" 'BEGIN {
        s = big / 256.0
        printf "%.1f %.1f %.1f %.1f %.1f ", margin * s, (256 - margin) * s - 1, 48 * s, stroke * s, radius * s
        printf "%.1f %.1f %.1f\n", (128 - offset) * s, (128 + offset) * s, 128 * s
    }' | {
        read -r lo hi corner width r leftX rightX y
        convert -size "${big}x${big}" xc:none \
            -fill '#1E5AA8' -stroke none -draw "roundrectangle $lo,$lo $hi,$hi $corner,$corner" \
            -fill none -strokewidth "$width" \
            -stroke '#FFFFFF' -draw "circle $leftX,$y $(awk -v x="$leftX" -v r="$r" 'BEGIN{print x + r}'),$y" \
            -stroke '#FFB627' -draw "circle $rightX,$y $(awk -v x="$rightX" -v r="$r" 'BEGIN{print x + r}'),$y" \
            -filter Box -resize "${size}x${size}" \
            -define png:color-type=6 "PNG32:$here/ovranodemo-$size.png"
    }
}

# The small sizes fill the whole square, so that its edge falls on whole pixels.
#    size margin stroke radius offset (on the 256 grid)
draw 16 0 32 56 40
draw 24 0 24 62 32
for size in 32 48 64 128 256; do
    draw "$size" 8 20 62 30
done
