#!/usr/bin/env bash
# Fails when build.sh names a package twice (in one list or in two), or when the README's
# run-time list, the `apt-get install` line another machine runs for the archive, is not
# build.sh's runtime list.
#   tests/check-package-lists.sh [source dir]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
status=0

twice=$(for name in build runtime tests kde windows bench; do
    for p in $(./build.sh list "$name"); do echo "$p $name"; done
done | awk '{count[$1]++; where[$1] = where[$1] " " $2} END {for (p in count) if (count[p] > 1) print p ":" where[p]}')
if [ -n "$twice" ]; then
    echo "build.sh names these packages more than once (package: its lists):" >&2
    echo "$twice" >&2
    status=1
fi

# The README's list: the apt-get install line, with its continuations, in the code block after
# "run-time packages".
readme=$(awk '
    /run-time packages/ { near = 1 }
    near && /^```/ { if (inside) exit; inside = 1; next }
    inside { line = line " " $0 }
    END { print line }' README.md | sed 's/\\//g')
case $readme in
    *"apt-get install"*) readme=${readme#*apt-get install} ;;
    *) echo "README.md has no apt-get install line after \"run-time packages\"" >&2; exit 1 ;;
esac
readme_sorted=$(tr -s ' ' '\n' <<<"$readme" | sed '/^$/d' | sort)
runtime_sorted=$(./build.sh list runtime | tr -s ' ' '\n' | sed '/^$/d' | sort)
if [ "$readme_sorted" != "$runtime_sorted" ]; then
    echo "README.md's run-time list and build.sh's runtime list differ:" >&2
    diff <(echo "$readme_sorted") <(echo "$runtime_sorted") | sed -n 's/^< /  only in README.md: /p; s/^> /  only in build.sh: /p' >&2
    status=1
fi
exit $status
