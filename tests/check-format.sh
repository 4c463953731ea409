#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says, naming the places.
#   tests/check-format.sh [source dir]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is missing: ./build.sh packages clang-format" >&2; exit 1; }
mapfile -d '' files < <(find app browser collector signin storage resources packaging tests bench \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
((${#files[@]})) || { echo "no C++ files under $root" >&2; exit 1; }
clang-format --dry-run --Werror "${files[@]}"
