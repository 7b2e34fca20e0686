#!/usr/bin/env bash
# The Windows installer as a player's machine takes it, under Wine in a fresh
# prefix: a silent install (/S) puts the game under Program Files with a
# Start-menu shortcut and an entry in Apps & features, the installed game
# plays (play_through.sh --wine), and the silent uninstall leaves nothing of
# the game behind: no file, no shortcut, no registry key.
#
#   windows_installer.sh PATH/TO/quillaby-VERSION-windows-x86_64-setup.exe
#
# Every step waits on what Wine does (a command's end, the end of every
# process of the prefix), each for at most a Wine step's time (wine_step_s
# in tools/lib.sh); the whole ends within QUILLABY_TIME_LIMIT_S seconds
# (1800 unless told), and stops everything it started whichever way it ends.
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

# play_through.sh stops its own game and X session; what is left is Wine's
# processes in the prefix, then the watchdog.
cleanup() {
    hold_signals_during_cleanup
    stop_wine "$WINEPREFIX"
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 1800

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
    bounded "$wine_step_s" wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' \
        | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

new_wine_prefix "$WINEPREFIX"
before=$(traces)
[[ -z $before ]] || fail "a fresh prefix" "nothing of the game" "$before"

# NSIS's installer and uninstaller hand over to processes of their own;
# wineserver -w waits for every process of the prefix.
bounded "$wine_step_s" wine "$setup" /S || fail "the silent install" "status 0" "status $?"
wait_for_wine "$WINEPREFIX" || fail "the installer's processes to end" "their end" "still running"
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
stop_wine "$WINEPREFIX"
wait_for_wine "$WINEPREFIX" || fail "the prefix's wineserver to end" "its end" "still running"
bash "$here/play_through.sh" --wine "$installed/quillaby.exe"

wait_for_wine "$WINEPREFIX" || fail "the play-through's processes to end" "their end" "still running"
bounded "$wine_step_s" wine "$installed/Uninstall.exe" /S || fail "the silent uninstall" "status 0" "status $?"
wait_for_wine "$WINEPREFIX" || fail "the uninstaller's processes to end" "their end" "still running"
after=$(traces)
[[ -z $after ]] || fail "nothing of the game left after the silent uninstall" "no file, folder or registry line" \
    "$(head -20 <<<"$after")"
log "uninstalled silently: nothing of the game left"
log "passed"
