#!/bin/sh
# Builds and runs the collector benchmarks: harvest cost, a million listed addresses, and a soak
# of result pages, each mode in a process of its own so that each starts from a fresh engine.
# Usage: bench/run-collector.sh [build-dir] [soak-pages]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
pages=${2:-2000}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_harvest >/dev/null
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
log=$build/bench-collector.log
: >"$log"
for mode in cost million "soak $pages"; do
    # The engine's own chatter goes to the log; the figures to the terminal.
    # shellcheck disable=SC2086
    if ! "$build/bench/bench_harvest" $mode 2>>"$log"; then
        echo "bench_harvest $mode failed; the end of $log:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
done
