#!/bin/sh
# Puts Quillmere into the desktop's application menu, started from this folder:
#   ./add-to-menu.sh                 add (again after moving the folder)
#   ./add-to-menu.sh --remove        take it out again
#   ./add-to-menu.sh --folder-entry  only this folder's own quillmere.desktop
# Writes this folder's quillmere.desktop and, under $XDG_DATA_HOME (~/.local/share), the menu's
# entry and the icon at each size of the desktop's icon theme; nothing else.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
entry="$apps/quillmere.desktop"
icons="$data/icons/hicolor"

# The entry from the template, pointing at this folder; ICON is a theme name or a file. Exec is
# quoted as the desktop-entry format wants: " ` $ \ take a backslash inside the quotes, every
# backslash is doubled once more for the file, and % is doubled.
write_entry() { # TARGET ICON
    tmp="$1.$$"
    trap 'rm -f "$tmp"' EXIT
    here="$here" icon="$2" awk '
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
        /^Path=/ { next }
        /^Icon=/ { print "Icon=" plain(ENVIRON["icon"]); next }
        { print }
    ' "$here/quillmere.desktop.in" >"$tmp"
    mv "$tmp" "$1"
    trap - EXIT
}

case "${1:-}" in
    --remove)
        rm -f "$entry"
        for dir in "$here"/icons/hicolor/*/; do
            size=$(basename "$dir")
            rm -f "$icons/$size/apps/quillmere.png"
            rmdir "$icons/$size/apps" "$icons/$size" 2>/dev/null || true
        done
        # Folders this script made, where nothing else is left in them.
        rmdir "$icons" "$data/icons" "$apps" 2>/dev/null || true
        echo "Removed $entry and the icons"
        exit 0
        ;;
    --folder-entry) ;;
    "") ;;
    *)
        echo "usage: $0 [--remove | --folder-entry]" >&2
        exit 2
        ;;
esac

# The folder's own entry, which a file manager starts from here. A folder that cannot take it
# still goes into the menu.
folder_icon="$here/icons/hicolor/256x256/apps/quillmere.png"
if [ "${1:-}" = "--folder-entry" ]; then
    write_entry "$here/quillmere.desktop" "$folder_icon"
    exit 0
fi
write_entry "$here/quillmere.desktop" "$folder_icon" || echo "Could not write $here/quillmere.desktop" >&2

for dir in "$here"/icons/hicolor/*/; do
    size=$(basename "$dir")
    mkdir -p "$icons/$size/apps"
    cp "$dir/apps/quillmere.png" "$icons/$size/apps/quillmere.png.$$"
    mv "$icons/$size/apps/quillmere.png.$$" "$icons/$size/apps/quillmere.png"
done
# The theme is read again once its folder has changed.
touch "$icons"
mkdir -p "$apps"
write_entry "$entry" quillmere
echo "Added $entry and the icons"
