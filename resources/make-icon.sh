#!/usr/bin/env bash
# Draws the program's icon (ImageMagick): the banner's blue and quill on a rounded square, at each
# size of the desktop's icon theme (hicolor), into icons/<size>/apps/quillmere.png beside this
# script. Each size is drawn, not scaled down from the largest: lines stay at least a pixel wide,
# and below 32 pixels the quill's vein and the two dots, which would blur into the rest, are left
# out. The results are committed, so a build does not need ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

for n in 16 24 32 48 64 128 256; do
    # Drawn in the 256-pixel design's coordinates, scaled to n; a stroke of w design pixels is
    # widened to one screen pixel where it would be thinner.
    s=$(awk -v n="$n" 'BEGIN { printf "%.6f", n / 256 }')
    width() { awk -v w="$1" -v n="$n" 'BEGIN { m = 256 / n; printf "%.3f", (w < m ? m : w) }'; }
    details=()
    if [ "$n" -ge 32 ]; then
        details=(-fill none -stroke '#457b9d' -strokewidth "$(width 3)"
                 -draw "scale $s,$s path 'M 64,212 C 108,154 152,100 206,46'"
                 -stroke none -fill '#a8dadc'
                 -draw "scale $s,$s circle 186,200 198,200" -draw "scale $s,$s circle 158,214 164,214")
    fi
    mkdir -p "icons/${n}x${n}/apps"
    convert -size "${n}x${n}" gradient:'#1d3557'-'#457b9d' -colorspace sRGB -type TrueColor \
        \( -size "${n}x${n}" xc:black -fill white -draw "scale $s,$s roundrectangle 8,8 247,247 44,44" \) \
        -alpha off -compose CopyOpacity -composite -compose Over \
        -fill none -stroke '#a8dadc' -strokewidth "$(width 3)" -draw "scale $s,$s roundrectangle 9,9 246,246 43,43" \
        -stroke none -fill '#f1faee' \
        -draw "scale $s,$s path 'M 58,214 C 84,128 134,66 212,40 C 182,92 136,150 74,214 Z'" \
        "${details[@]}" \
        -fill none -stroke '#f1faee' -strokewidth "$(width 6)" -draw "scale $s,$s line 66,206 46,230" \
        -strip "PNG32:icons/${n}x${n}/apps/quillmere.png"
done
