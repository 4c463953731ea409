#!/usr/bin/env bash
# Draws the program's pictures (ImageMagick and the Noto CJK fonts). Run from anywhere; writes
# into this folder. The results are committed, so a build does not need ImageMagick.
# Each picture is drawn at 1x and at 2x (NAME@2x.EXT, Qt's variant for a screen with twice the
# pixels): the 2x from the same shapes at twice the size, not the 1x enlarged.
set -euo pipefail
cd "$(dirname "$0")"
bold=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
regular=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc

for s in 1 2; do
    at=""
    [ "$s" = 1 ] || at="@${s}x"
    # Banner, 800 x 120: a calm blue band with the product's name and a quill stroke (the
    # shapes' scale draws the stroke's width with them).
    scale=""
    [ "$s" = 1 ] || scale="scale $s,$s "
    convert -size $((800 * s))x$((120 * s)) gradient:'#1d3557'-'#457b9d' \
        -fill '#f1faee' -stroke none -draw "${scale}path 'M 60,92 C 90,40 130,22 178,16 C 150,38 120,64 72,98 Z'" \
        -fill none -stroke '#a8dadc' -strokewidth 2 -draw "${scale}path 'M 56,100 C 96,70 140,40 178,16'" \
        -stroke none -fill '#f1faee' -font "$bold" -pointsize $((44 * s)) -annotate +$((200 * s))+$((72 * s)) 'Quillmere' \
        -fill '#a8dadc' -font "$regular" -pointsize $((17 * s)) -annotate +$((204 * s))+$((100 * s)) '博客地址采集 · 登录 · 设置' \
        -colors 32 "banner$at.gif"

    # Tip dialog background, 220 x 119: grey, light to dark downward, a darker band behind the
    # title. The band reaches below the title's letters (16 to about 36 of the dialog's 152 pixels).
    convert -size $((220 * s))x$((119 * s)) gradient:'#8d939a'-'#3c4046' \
        \( -size $((220 * s))x$((34 * s)) gradient:'#4a4f56'-'#5d636a' \) -geometry +0+0 -composite \
        -fill '#2f3237' -draw "rectangle 0,$((34 * s)) $((220 * s)),$((36 * s - 1))" \
        -quality 88 "tip-background$at.jpg"

    # Close button, 120 x 36: a grey button face with the word in white.
    convert -size $((120 * s))x$((36 * s)) gradient:'#9aa0a7'-'#5b6168' \
        -fill none -stroke '#3a3e44' -strokewidth "$s" \
        -draw "roundrectangle 0,0 $((120 * s - 1)),$((36 * s - 1)) $((6 * s)),$((6 * s))" \
        -stroke none -fill white -font "$bold" -pointsize $((18 * s)) -gravity center -annotate +0+0 '确定' \
        -quality 88 "tip-button$at.jpg"
done
