#!/usr/bin/env bash
# The README's `./build.sh run` as a new user meets it: a fresh Debian 12 root (debootstrap
# minbase) with the project's files and nothing else, run as root on an X server of its own,
# twice. Reports for each run the time to the main window, by phase, and what it installed.
#   bench/fresh-debian.sh [--keep] [COMMIT]
# COMMIT (HEAD) is copied in with `git archive`, as a fresh clone has it. The minbase root is made
# once into $QUILLMERE_MINBASE (/var/tmp/quillmere-minbase) and copied for every measurement.
# Needs root, debootstrap, Xvfb, xdotool and Debian's mirror. The X server is this machine's
# Xvfb, reached from inside the root through its socket, so the root gets no package for it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
keep=""
if [ "${1:-}" = --keep ]; then keep=yes; shift; fi
commit=${1:-HEAD}
base=${QUILLMERE_MINBASE:-/var/tmp/quillmere-minbase}
title='欢迎您： 祝您天天开心~!'
wait=900

[ "$(id -u)" = 0 ] || { echo "$0 needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
"$here/build.sh" packages debootstrap xvfb xdotool
if [ ! -x "$base/bin/bash" ]; then
    debootstrap --variant=minbase bookworm "$base.new" http://deb.debian.org/debian
    mv "$base.new" "$base"
fi

work=$(mktemp -d /var/tmp/quillmere-fresh.XXXXXX)
root=$work/root
xvfb="" session=""
finish() {
    [ -z "$session" ] || kill -TERM -- "-$session" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    if [ -n "$keep" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap finish EXIT

cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/root/quillmere"
git -C "$here" archive "$commit" | tar -x -C "$root/root/quillmere"
installed() { chroot "$root" dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
installed >"$work/packages.before"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 300); do
    grep -q '^[0-9]' "$work/display" 2>/dev/null && break
    sleep 0.1
done
display=":$(head -n 1 "$work/display")"

measure() {
    local name=$1 log=$work/$1.log start shown=""
    start=$EPOCHREALTIME
    # A mount namespace of its own: the mounts go with the run. The X socket's folder is bound in
    # for clients that do not use the abstract socket. Every line gets the time it arrived, so
    # the phases can be told apart.
    setsid unshare --mount --propagation private bash -c '
        root=$1 display=$2
        mount -t proc proc "$root/proc"
        mount -t sysfs sys "$root/sys"
        mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        mkdir -p "$root/tmp/.X11-unix"
        mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 DISPLAY="$display" \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            /bin/bash -c "cd /root/quillmere && exec ./build.sh run" 2>&1 |
            while IFS= read -r line; do printf "%s %s\n" "$EPOCHREALTIME" "$line"; done
    ' - "$root" "$display" </dev/null >"$log" 2>&1 &
    session=$!
    local deadline=$((SECONDS + wait))
    while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$session" 2>/dev/null; do
        if DISPLAY=$display xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; then shown=$EPOCHREALTIME; break; fi
        sleep 0.2
    done
    if [ -z "$shown" ]; then
        echo "$name run: no main window; its last lines:" >&2
        tail -n 30 "$log" >&2
        exit 1
    fi
    # The program's own close (it writes config.ini) where this tree has the closer built.
    local closer=$here/build/tests/close_window
    if [ -x "$closer" ]; then DISPLAY=$display "$closer" "$title" || true; fi
    for _ in $(seq 1 100); do kill -0 "$session" 2>/dev/null || break; sleep 0.2; done
    kill -TERM -- "-$session" 2>/dev/null || true
    wait "$session" 2>/dev/null || true
    session=""

    # Phases: apt until its last line, then configure and build (ninja's lines), then the start.
    awk -v start="$start" -v shown="$shown" -v name="$name" '
        { t = $1; $1 = ""; line = substr($0, 2) }
        line ~ /^Installing: / { install = t }
        line ~ /^(Setting up|Processing triggers|Fetched|Get:|Unpacking|Selecting|Preparing) / { aptEnd = t }
        line ~ /^Need to get / { need = line }
        line ~ /^\[[0-9]+\/[0-9]+\] / { if (!first) first = t; last = t; steps = line; sub(/\].*/, "]", steps); if (line ~ /(Building|Linking)/) built++ }
        END {
            printf "%s run: main window after %.1f s\n", name, shown - start
            if (install) printf "  installing  %6.1f s  (%s)\n", aptEnd - install, need
            from = aptEnd ? aptEnd : start
            if (first) printf "  configure and build %6.1f s  (%d compile or link steps, last %s)\n", last - from, built, steps
            printf "  start to the window %6.1f s\n", shown - (last ? last : from)
        }' "$log"
}

measure first
installed >"$work/packages.after"
comm -13 "$work/packages.before" "$work/packages.after" >"$work/packages.installed"
echo "  packages installed: $(wc -l <"$work/packages.installed") (on $(wc -l <"$work/packages.before") of minbase)"
if [ -f "$root/root/quillmere/build/config/config.ini" ]; then echo "  config.ini written by the close"; fi
measure second
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
