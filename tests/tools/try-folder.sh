#!/usr/bin/env bash
# Starts a program folder's own executable as a user would, under Xvfb, and checks that the main
# window comes up: an error box at start (a list file missing or unreadable) holds the window back
# until it is answered, so a banner on screen means the folder's files were found.
#   tests/tools/try-folder.sh FOLDER [SCREENSHOT]
set -euo pipefail
folder=$(cd "$1" && pwd)
shot=${2:-$(mktemp --suffix=.png)}
[ -x "$folder/quillmere" ] || { echo "no executable in $folder" >&2; exit 2; }
exec "$(dirname "$0")/main-window.sh" --banner "$shot" -- "$folder/quillmere"
