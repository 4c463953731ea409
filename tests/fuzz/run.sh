#!/usr/bin/env bash
# Builds the storage fuzz targets with clang (libFuzzer, ASan, UBSan) and runs them side by side
# for a bounded time each. Inputs found on the way stay in the build folder; a crash is saved
# there too and fails the run.
#   tests/fuzz/run.sh [seconds per target, default 60] [target ...]   (targets: ini lines codepage)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(ini lines codepage)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

"$root/build.sh" packages clang
# libFuzzer's runtime comes in the package of the installed clang's major version.
major=$(clang++ -dumpversion | cut -d. -f1)
"$root/build.sh" packages "libclang-rt-$major-dev"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
    rm -rf "$build/crashes/$t"
    mkdir -p "$build/corpus/$t" "$build/crashes/$t"
    # New inputs go into the first folder; the seeds in the tree are only read.
    # The INI checks grow with the square of the line count; short texts find the same faults.
    maxlen=4096
    [ "$t" = ini ] && maxlen=1024
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" \
        "$build/corpus/$t" "$here/corpus/$t" >"$build/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' || true)
    took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$build/$t.log" | grep -o 'in [0-9]*' | cut -c4- || true)
    echo "fuzz_$t: $result, ${runs:-?} runs in ${took:-?} s, corpus $(ls "$build/corpus/$t" | wc -l) files (log $build/$t.log)"
    [ "$result" = ok ] || grep -A30 -m1 -E 'FUZZ_CHECK|ERROR: |runtime error' "$build/$t.log" | head -40 || true
    ls "$build/crashes/$t" | sed "s|^|  crash: $build/crashes/$t/|"
done
exit $status
