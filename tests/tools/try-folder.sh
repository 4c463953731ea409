#!/usr/bin/env bash
# Starts a program folder's own executable as a user would, under Xvfb, and checks that the main
# window comes up: an error box at start (a list file missing or unreadable) holds the window back
# until it is answered, so a banner on screen means the folder's files were found.
#   tests/tools/try-folder.sh FOLDER [SCREENSHOT]
set -euo pipefail
folder=$(cd "$1" && pwd)
shot=${2:-$(mktemp --suffix=.png)}
[ -x "$folder/quillmere" ] || { echo "no executable in $folder" >&2; exit 2; }

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    folder=$1 shot=$2
    log=$(mktemp)
    "$folder/quillmere" 2>"$log" &
    pid=$!
    found=""
    for _ in $(seq 1 240); do
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || break
        import -window root "$shot" 2>/dev/null || continue
        # The banner band sits 700 pixels into the window, 40 below the menu bar; the window is
        # placed at 146, 77.
        colour=$(convert "$shot" -format "%[fx:int(255*p{846,140}.r)] %[fx:int(255*p{846,140}.b)]" info:)
        read -r red blue <<<"$colour"
        if [ "$blue" -gt $((red + 40)) ]; then found=yes; break; fi
    done
    alive=no
    kill -0 "$pid" 2>/dev/null && alive=yes
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -n "$found" ] && [ "$alive" = yes ]; then
        echo "main window up, banner shown: $shot"
        rm -f "$log"
    else
        echo "no main window (running: $alive); last screen: $shot; its last words:" >&2
        tail -n 20 "$log" >&2
        rm -f "$log"
        exit 1
    fi
' try "$folder" "$shot"
