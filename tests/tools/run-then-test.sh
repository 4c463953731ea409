#!/usr/bin/env bash
# The README's two commands in the order a new user meets them. `./build.sh run` must bring up
# the main window (under Xvfb when there is no display); `./build.sh test` then builds the rest
# into the same tree, leaving the program as the run built it, and runs every test. On a fresh
# clone (no build/ yet) the run must also have built no test and no benchmark. Run by .ci/run.
#   tests/tools/run-then-test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
fresh=""
[ -e build ] || fresh=yes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No bound but the machine's on the first build; the window itself must follow it.
tests/tools/main-window.sh --wait 3600 --log "$work/run.log" -- ./build.sh run
echo "run: main window shown"
if [ -n "$fresh" ]; then
    extra=$(find build -path build/CMakeFiles -prune -o \( -path 'build/tests/*' -o -path 'build/bench/*' \) \
        -type f -executable -print | sort)
    if [ -n "$extra" ]; then
        echo "run: built more than the program on a fresh clone:" >&2
        echo "$extra" >&2
        exit 1
    fi
    echo "run: on a fresh clone it built $(grep -cE '^\[[0-9]+/[0-9]+\] (Building|Linking)' "$work/run.log") steps, no test, no benchmark"
fi
program=$(<build/program-path)
built=$(stat -c %y "$program")

status=0
./build.sh test 2>&1 | tee "$work/test.log" || status=$?
# Any object of the program's own folders made again means the test threw the run's work away.
if grep -E '^\[[0-9]+/[0-9]+\] (Building [A-Z]+ object (app|browser|collector|signin|storage|resources|packaging)/|Linking CXX executable quillmere$)' "$work/test.log"; then
    echo "test: made the program's lines above again after the run" >&2
    exit 1
fi
[ "$(stat -c %y "$program")" = "$built" ] ||
    { echo "test: $program changed though the run had built it" >&2; exit 1; }
echo "test: the run's tree reused, the program as the run built it"
exit "$status"
