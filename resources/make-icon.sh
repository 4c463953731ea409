#!/usr/bin/env bash
# Draws the program's icon (ImageMagick): the banner's blue and quill on a rounded square.
# Writes quillmere.png into this folder; the result is committed, so a build does not need
# ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

convert -size 256x256 gradient:'#1d3557'-'#457b9d' -colorspace sRGB -type TrueColor \
    \( -size 256x256 xc:black -fill white -draw 'roundrectangle 8,8 247,247 44,44' \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -fill none -stroke '#a8dadc' -strokewidth 3 -draw "roundrectangle 9,9 246,246 43,43" \
    -stroke none -fill '#f1faee' \
    -draw "path 'M 58,214 C 84,128 134,66 212,40 C 182,92 136,150 74,214 Z'" \
    -fill none -stroke '#457b9d' -strokewidth 3 -draw "path 'M 64,212 C 108,154 152,100 206,46'" \
    -stroke '#f1faee' -strokewidth 6 -draw "line 66,206 46,230" \
    -stroke none -fill '#a8dadc' -draw "circle 186,200 198,200" -draw "circle 158,214 164,214" \
    -strip PNG32:quillmere.png
