#!/usr/bin/env bash
# Runs COMMAND, which starts the program, on an Xvfb display of its own, as on a machine without
# a display, and passes once the main window is on screen. Then it ends the program, or:
#   --banner SHOT   first waits for the banner to be painted too, and leaves the screen in SHOT
#   --close CLOSER  closes the window as its close button does (CLOSER is tests/close_window from
#                   the build), so that the program runs its own close, and passes only once
#                   COMMAND has exited by itself with status 0
# A command that ends, or shows no window within WAIT seconds (120), fails with its last lines.
#   tests/tools/main-window.sh [--banner SHOT] [--close CLOSER] [--log FILE] [--wait WAIT] -- COMMAND...
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
title='欢迎您： 祝您天天开心~!'
shot="" closer="" log="" wait=120
usage() {
    echo "usage: $0 [--banner SHOT] [--close CLOSER] [--log FILE] [--wait SECONDS] -- COMMAND..." >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --banner) shot=${2:?}; shift 2 ;;
        --close) closer=${2:?}; shift 2 ;;
        --log) log=${2:?}; shift 2 ;;
        --wait) wait=${2:?}; shift 2 ;;
        --) shift; break ;;
        *) usage ;;
    esac
done
[ $# -gt 0 ] || usage

needed=(xvfb xdotool)
[ -z "$shot" ] || needed+=(imagemagick)
"$root/build.sh" packages "${needed[@]}"

work=$(mktemp -d)
keep_log=yes
if [ -z "$log" ]; then log=$work/command.log keep_log=""; fi
xvfb="" session=""
finish() {
    [ -z "$session" ] || kill -TERM -- "-$session" 2>/dev/null || true
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "$1; the command's last lines:" >&2
    tail -n 30 "$log" >&2
    [ -z "$keep_log" ] || echo "(all of it: $log)" >&2
    exit 1
}

# A display number of Xvfb's own choosing, told once it accepts clients: no race with other
# displays on the machine.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 300); do
    grep -q '^[0-9]' "$work/display" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
grep -q '^[0-9]' "$work/display" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
# On that display, whatever platform the caller's environment names (the tests' offscreen).
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# A session of its own, so that what it leaves running ends with it.
setsid "$@" >"$log" 2>&1 </dev/null &
pid=$! session=$!
shown=""
deadline=$((SECONDS + wait))
while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || break
    if xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; then shown=yes; break; fi
    sleep 0.5
done
if [ -z "$shown" ]; then
    if kill -0 "$pid" 2>/dev/null; then fail "no main window within $wait s"; fi
    status=0
    wait "$pid" || status=$?
    fail "the command ended with status $status before a main window showed"
fi

if [ -n "$shot" ]; then
    # The banner band sits 700 pixels into the window, 40 below the menu bar; the program places
    # the window at 146, 77.
    painted=""
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$pid" 2>/dev/null || break
        colour=""
        if import -window root "$shot" 2>/dev/null; then
            colour=$(convert "$shot" -format "%[fx:int(255*p{846,140}.r)] %[fx:int(255*p{846,140}.b)]" info:) || colour=""
        fi
        if [ -n "$colour" ]; then
            read -r red blue <<<"$colour"
            if [ "$blue" -gt $((red + 40)) ]; then painted=yes; break; fi
        fi
        sleep 0.5
    done
    [ -n "$painted" ] || fail "the main window showed, but no banner within $wait s; last screen: $shot"
fi

if [ -z "$closer" ]; then
    echo "main window up${shot:+, banner shown: $shot}"
    exit 0
fi

"$closer" "$title" || fail "could not ask the main window to close"
deadline=$((SECONDS + wait))
while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.5; done
if kill -0 "$pid" 2>/dev/null; then fail "the program was still running $wait s after its window was closed"; fi
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "the command exited with status $status after its window was closed"
echo "main window up, closed through its close, exit status 0"
