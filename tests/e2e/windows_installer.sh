#!/usr/bin/env bash
# The Windows installer as a player's machine takes it, under Wine in a fresh
# prefix: a silent install (/S) puts the game under Program Files with a
# Start-menu shortcut and an entry in Apps & features, the installed game
# plays (play_through.sh --wine), and the silent uninstall leaves nothing of
# the game behind: no file, no shortcut, no registry key.
#
#   windows_installer.sh PATH/TO/quillaby-VERSION-windows-x86_64-setup.exe
set -euo pipefail
export LC_ALL=C.UTF-8

readonly setup=${1:?usage: windows_installer.sh PATH/TO/SETUP.exe}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly here
work=$(mktemp -d -t quillaby-installer.XXXXXX)
readonly work
source "$here/../../tools/lib.sh"
wine_settings
# Nothing of Wine's goes into the caller's home or onto their display.
export WINEPREFIX=$work/wine HOME=$work/home
mkdir -p "$HOME"
unset DISPLAY

cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

log() { printf '[installer] %s\n' "$*"; }
fail() {
    echo "FAIL: $1" >&2
    echo "  expected: $2" >&2
    echo "  found:    $3" >&2
    exit 1
}

[[ -f $setup ]] || fail "an installer to run" "a file" "$setup"

readonly drive=$WINEPREFIX/drive_c
readonly installed="$drive/Program Files/Quillaby"
readonly start_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillaby"
readonly uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby'

# What of the game is in the prefix: its files and folders anywhere on the
# drive, and the registry's lines that name it.
traces() {
    find "$drive" -iname '*quillaby*' 2>/dev/null | sed "s|^$drive/||" | sort
    grep -i -h 'quillaby' "$WINEPREFIX"/*.reg 2>/dev/null | sort || true
}

registry_value() {
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' \
        | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

new_wine_prefix "$WINEPREFIX"
before=$(traces)
[[ -z $before ]] || fail "a fresh prefix" "nothing of the game" "$before"

# NSIS's installer and uninstaller hand over to processes of their own;
# wineserver -w waits for every process of the prefix.
wine "$setup" /S
wineserver -w
[[ -f $installed/quillaby.exe ]] || fail "the game under Program Files" "$installed/quillaby.exe" \
    "$(ls "$drive/Program Files" 2>&1 | tr '\n' ' ')"
[[ -f $start_menu/Quillaby.lnk ]] || fail "the Start-menu shortcut" "$start_menu/Quillaby.lnk" \
    "$(ls "$start_menu" 2>&1 | tr '\n' ' ')"
grep -a -q -i 'quillaby.exe' "$start_menu/Quillaby.lnk" \
    || fail "the shortcut's target" "quillaby.exe" "$(strings "$start_menu/Quillaby.lnk" | head -5)"
uninstaller=$(registry_value UninstallString)
[[ $uninstaller == *'Program Files\Quillaby\Uninstall.exe'* ]] \
    || fail "the uninstaller registered in Apps & features" \
        "UninstallString naming Program Files\\Quillaby\\Uninstall.exe" "${uninstaller:-none}"
display_name=$(registry_value DisplayName)
[[ $display_name == Quillaby* ]] || fail "the name in Apps & features" "Quillaby…" "${display_name:-none}"
log "installed silently: $(find "$installed" -type f | wc -l) files, shortcut, uninstaller '$uninstaller'"

# The installed game, started from where the shortcut points. Its windows
# need a wineserver that knows the play-through's X server, not the one the
# display-less install left running.
wineserver -k || true
wineserver -w
bash "$here/play_through.sh" --wine "$installed/quillaby.exe"

wineserver -w
wine "$installed/Uninstall.exe" /S
wineserver -w
after=$(traces)
[[ -z $after ]] || fail "nothing of the game left after the silent uninstall" "no file, folder or registry line" \
    "$(head -20 <<<"$after")"
log "uninstalled silently: nothing of the game left"
log "passed"
