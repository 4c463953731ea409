#!/usr/bin/env bash
# Screenshots of the main window and the tip dialog at 100% and 200%, taken under Xvfb:
#   tests/tools/screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
out=${2:-docs}
tool="$build/tests/quillmere_screenshots"
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build)" >&2; exit 1; }
mkdir -p "$out"
for scale in 1 2; do
    suffix=""
    [ "$scale" = 1 ] || suffix="@${scale}x"
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 1920x1400x24" "$tool" "$out" "$suffix"
done
