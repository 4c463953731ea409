#!/usr/bin/env bash
# The README's first command, `./build.sh run`, as a user runs it (under Xvfb when there is no
# display), twice: each time the main window must come up and close through its own close, which
# writes config.ini, and the program exit 0. The second run must rebuild nothing, and the lists
# of the first close must survive its build. Run by .ci/run.
#   tests/tools/run-command.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# The build first, unbounded: the bound on the window below is the program's start.
./build.sh build >/dev/null
program=$(<build/program-path)
folder=$(dirname "$program")
config=$folder/config
closer=build/tests/close_window
[ -x "$closer" ] || { echo "no $closer: the tests are not built (BUILD_TESTING off?)" >&2; exit 1; }

# The README names the build tree's program and lists; they must be where the build put them.
named=$(realpath --relative-to="$root" "$program")
for path in "$named" "$(dirname "$named")/config/words.dic" "$(dirname "$named")/config/msg.dic"; do
    grep -qF "\`$path\`" README.md || { echo "README.md does not name $path, where the build put it" >&2; exit 1; }
    [ -e "$path" ] || { echo "$path is missing after the build" >&2; exit 1; }
done

work=$(mktemp -d)
marker=run-command-kept
cleanup() {
    # The marker goes again, so a developer's own list is left as it was.
    if [ -f "$config/words.dic" ]; then
        grep -vxE "$marker"$'\r?' "$config/words.dic" >"$work/words" || true
        cat "$work/words" >"$config/words.dic"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

run() {
    local name=$1
    touch "$work/$name.start"
    tests/tools/main-window.sh --close "$closer" --log "$work/$name.log" -- ./build.sh run
    [ -n "$(find "$config/config.ini" -newer "$work/$name.start" 2>/dev/null)" ] ||
        { echo "$name run: the close wrote no $config/config.ini" >&2; exit 1; }
    echo "$name run: window shown, closed, config.ini written"
}

run first
# As if the user had added a keyword in the first run: it is in the list that close wrote.
[ -z "$(tail -c 1 "$config/words.dic")" ] || printf '\r\n' >>"$config/words.dic"
printf '%s\r\n' "$marker" >>"$config/words.dic"

run second
if grep -E '^\[[0-9]+/[0-9]+\] (Building|Linking)' "$work/second.log"; then
    echo "second run: the build made the lines above again though nothing changed" >&2
    exit 1
fi
grep -q "^$marker" "$config/words.dic" ||
    { echo "second run: the keyword list of the first close is gone from $config/words.dic" >&2; exit 1; }
echo "second run: nothing rebuilt, the first close's lists kept"
