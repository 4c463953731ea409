#!/bin/sh
# Puts Quillmere into the desktop's application menu, started from this folder:
#   ./add-to-menu.sh            add (again after moving the folder)
#   ./add-to-menu.sh --remove   take it out again
# Writes only the user's own entry, under $XDG_DATA_HOME (~/.local/share).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$apps/quillmere.desktop"

refresh() {
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$apps" 2>/dev/null || true
    fi
}

if [ "${1:-}" = "--remove" ]; then
    rm -f "$entry"
    refresh
    echo "Removed $entry"
    exit 0
fi

mkdir -p "$apps"
tmp="$entry.$$"
trap 'rm -f "$tmp"' EXIT
# Exec is quoted as the desktop-entry format wants: " ` $ \ take a backslash inside the quotes,
# every backslash is doubled once more for the file, and % is doubled.
here="$here" awk '
    function quoted(s,    out, i, c) {
        out = ""
        for (i = 1; i <= length(s); i++) {
            c = substr(s, i, 1)
            if (c == "\"" || c == "`" || c == "$") out = out "\\\\" c
            else if (c == "\\") out = out "\\\\\\\\"
            else if (c == "%") out = out "%%"
            else out = out c
        }
        return "\"" out "\""
    }
    function plain(s,    out, i, c) {
        out = ""
        for (i = 1; i <= length(s); i++) {
            c = substr(s, i, 1)
            out = out (c == "\\" ? "\\\\" : c)
        }
        return out
    }
    /^Exec=/ { print "Exec=" quoted(ENVIRON["here"] "/quillmere"); print "Path=" plain(ENVIRON["here"]); next }
    /^Icon=/ { print "Icon=" plain(ENVIRON["here"] "/quillmere.png"); next }
    { print }
' "$here/quillmere.desktop" >"$tmp"
mv "$tmp" "$entry"
trap - EXIT
refresh
echo "Added $entry"
