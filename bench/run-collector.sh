#!/bin/sh
# Builds and runs the collector benchmarks: harvest cost, a million listed addresses, and a soak
# of result pages. Usage: bench/run-collector.sh [build-dir] [soak-pages]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
pages=${2:-2000}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_harvest >/dev/null
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
# Each mode in a process of its own, so each starts from a fresh engine.
for mode in cost million "soak $pages"; do
    # shellcheck disable=SC2086
    "$build/bench/bench_harvest" $mode 2>/dev/null
done
