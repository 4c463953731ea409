#!/usr/bin/env bash
# Builds the tests that never start the browser engine with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan, runs them, and fails on any report.
#   tests/sanitize.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}

# The tests labelled "unit" never start the browser engine, which itself trips ASan
# (new-delete-type-mismatch inside libQt6WebEngineCore when a page goes away); those labelled
# "engine" stay out. The labels come from tests/CMakeLists.txt.
"$root/build.sh" packages cmake ninja-build g++ libasan8 libubsan1 libjpeg62-turbo gnome-keyring dbus-daemon

# GCC 12's LeakSanitizer crashes ("Tracer caught signal 11") walking the dynamic TLS block of
# libjpeg, which Qt's JPEG plugin loads for the tip dialog's pictures. Linked at start, its TLS
# is static and the walk is sound; nothing else about the tests changes.
start=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined -Wl,--push-state,--no-as-needed,-l:libjpeg.so.62,--pop-state" >/dev/null
mapfile -t tests < <(ctest --test-dir "$build" -N -L '^unit$' | sed -n 's/^ *Test *#[0-9]*: \(test_.*\)/\1/p')
((${#tests[@]})) || { echo "no test is labelled unit" >&2; exit 1; }
# A test run a second time under other settings (test_tipdialog_2x) has no target of its own.
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(test_[^:]*\): .*/\1/p' | sort -u)
mapfile -t tests < <(printf '%s\n' "${tests[@]}" | grep -Fxf <(printf '%s\n' "${targets[@]}"))
cmake --build "$build" --target "${tests[@]}"

# Leaks count too: with the offscreen platform neither Qt nor fontconfig leaves any behind, so
# there is nothing to suppress.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

log=$build/sanitize.log
status=0
ctest --test-dir "$build" -L '^unit$' -j "$(nproc)" --output-on-failure 2>&1 | tee "$log" || status=1
# A report from a process whose exit status got lost still fails the step.
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
    echo "sanitizer report found in $log" >&2
    status=1
fi
echo "sanitizer step: $(( $(date +%s) - start )) s"
exit $status
