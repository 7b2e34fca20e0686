#!/usr/bin/env bash
# Reads the Windows build under Wine through UI Automation, as a screen reader
# on Windows does (uia_reader.exe, the project's own client of Wine's
# uiautomationcore.dll), on a private X server with openbox, in a fresh Wine
# prefix:
#
#   windows_ui_automation.sh PATH/TO/uia_reader.exe PATH/TO/quillaby.exe
#
# What it must read: the title and the play window, each a Window with its
# name and description; the first game played from the keys (Up, Page Up, Tab,
# Space), the play window's description saying the throw at power 110 with
# the points left, then the ending; the title again once the play window is
# closed. In a second game, the power bar's RangeValue (or Value) at rest, after
# Up and after Page Up, and the throw button's Invoke (or default action),
# where this Wine reaches the controls. What Wine does not answer the reader
# says ("not read: ..."); under Wine 8.0 and Wine 10.0 those must be exactly
# the gaps docs/accessibility.md names, so that a change either way is seen.
#
# Needs WINEPATH naming the folders of the Qt and MinGW libraries. It ends
# within QUILLABY_TIME_LIMIT_S seconds (600 unless told), and stops everything
# it started whichever way it ends; a failed run keeps its logs in
# quillaby-uia-logs/ in the current folder.
set -euo pipefail
export LC_ALL=C.UTF-8

readonly usage='usage: windows_ui_automation.sh PATH/TO/uia_reader.exe PATH/TO/quillaby.exe'
readonly reader=${1:?$usage}
readonly game=${2:?$usage}
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"
: "${WINEPATH:?WINEPATH must name the folders of the Qt and MinGW libraries}"
wine_settings

# How long the reader waits for each thing it reads.
readonly wait_s=60
readonly kept_logs="$PWD/quillaby-uia-logs"
work=$(mktemp -d -t quillaby-uia.XXXXXX)
readonly work
wine_prefix=$work/wine
x_server_pid=
wm_pid=
game_pid=
passed=

# The last started first: the game, Wine's processes in the prefix, the window
# manager and the X server; then the watchdog. A failed run's logs stay.
cleanup() {
    hold_signals_during_cleanup
    stop_process "$game_pid"
    stop_wine "$wine_prefix"
    stop_x_session
    [[ -n $passed ]] || keep_failed_logs "$work" "$kept_logs"
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 600

log() { printf '[uia] %s\n' "$*"; }
fail() {
    echo "FAIL: $1" >&2
    [[ ! -s $work/reader.out ]] || sed 's/^/  /' "$work/reader.out" >&2
    exit 1
}

# The lines the reader must print, whatever Wine it runs on.
readonly title_read="read: window Window 'Quillaby', description 'タイトル画面。クリックするか、Enter キーかスペースキーを押すとゲームが始まります。'"
readonly in_play='枕投げの場。右端のバーで強さを決め、その下のボタンで枕を投げます。'
readonly play_read="read: window Window 'Orsolen　Quillaby', description '$in_play'"
readonly throw_read="read: the play window's description '強さ110で枕を投げました。残り110点。 $in_play'"
readonly controls_read=(
    "read: at rest, (RangeValue|Value)\.Value 0"
    "read: after Up, (RangeValue|Value)\.Value 10"
    "read: after Page Up, (RangeValue|Value)\.Value 110"
)
# What Wine 8.0 leaves unread: the play window's children (UiaNavigate and
# UiaFind into it never return) and the focus (UiaNodeFromFocus is a stub),
# so neither control is reached.
readonly wine8_gaps=(
    "not read: UiaNavigate to the first child (the call did not return within 10 s)"
    "not read: UiaFind of the play window's descendants (the call did not return within 10 s)"
    "not read: the call meets uiautomationcore.dll.UiaNodeFromFocus, which this Wine does not implement"
    "not read: the power bar's RangeValue or Value, the throw button's Invoke or default action (the controls not reached)"
)
# What Wine 10.0 (Debian 13) leaves unread: it reaches both controls as the
# play window's children, but answers neither value property
# (E_NOTIMPL) and implements no UiaGetPatternProvider.
readonly wine10_read=("read: child ScrollBar '投げる強さ'" "read: child Button '枕を投げる'")
readonly wine10_gaps=(
    "not read: the power bar's RangeValue.Value (UiaGetPropertyValue gave 0x80004001); reading its Value instead"
    "not read: the power bar's Value.Value (UiaGetPropertyValue gave 0x80004001)"
    "not read: the call meets uiautomationcore.dll.UiaGetPatternProvider, which this Wine does not implement"
    "not read: the throw button's Invoke"
    "not read: the throw button's default action"
)

# The line was printed by the reader, as many times as given (once unless told).
printed() {
    local count
    count=$(grep -cxF -- "$1" "$work/reader.out" || true)
    ((count == ${2:-1})) || fail "the reader to print, ${2:-1} time(s): $1 (printed $count times)"
}

require_tools wine wineboot wineserver Xvfb openbox wmctrl
[[ -f $reader && -f $game ]] || fail "no $reader or $game"
wine_version=$(wine --version)
log "$wine_version"

export HOME=$work/home
mkdir -p "$HOME"
new_wine_prefix "$wine_prefix"
export WINEPREFIX=$wine_prefix
start_x_server "$work"
start_window_manager "$work" openbox
export WINEQT_QPA_PLATFORM=windows

wine "$game" >"$work/game.log" 2>&1 &
game_pid=$!
status=0
bounded 300 wine "$reader" "$wait_s" >"$work/reader.out" 2>"$work/reader.err" || status=$?
sed 's/^/  /' "$work/reader.out"
((status == 0)) || fail "the reader to read the game through (it ended with status $status)"

printed "$title_read" 2
printed "$play_read" 2
printed "$throw_read"
grep -qE "^read: the ending 'ゲーム終了: (ゐてて。 Game Over\.|遅かった。 Game Over\.|嗚呼、 愛しの方が！ Game Over\.|結ばれた。 Score=[0-9-]+)'$" \
    "$work/reader.out" || fail "the ending read from the play window's description"
log "read: both windows with their names and descriptions, the throw at 110 and the ending in the play window's description"

if grep -qE "^${controls_read[0]}\$" "$work/reader.out"; then
    for line in "${controls_read[@]}"; do
        grep -qE "^$line\$" "$work/reader.out" || fail "the reader to print: $line"
    done
    grep -qE '^read: the throw button.s (Invoke|default action) done$' "$work/reader.out" \
        || fail "the throw button's Invoke or default action done"
    printed "$throw_read" 2
    log "read: the power bar's RangeValue following Up and Page Up, and the throw by the button's pattern"
elif [[ $wine_version == wine-8.0* ]]; then
    for line in "${wine8_gaps[@]}"; do printed "$line"; done
    log "not read under $wine_version, as docs/accessibility.md says: the power bar and the throw button"
elif [[ $wine_version == wine-10.0* ]]; then
    for line in "${wine10_read[@]}" "${wine10_gaps[@]}"; do
        grep -qxF -- "$line" "$work/reader.out" || fail "the reader to print: $line"
    done
    log "read under $wine_version: both controls by name and type; not read, as docs/accessibility.md says: the power's value and the button's patterns"
else
    log "not read under $wine_version: $(grep '^not read: ' "$work/reader.out" | tr '\n' ' ')"
fi
passed=1
log "passed"
