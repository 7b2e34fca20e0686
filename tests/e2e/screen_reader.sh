#!/usr/bin/env bash
# Reads the real program's accessible tree through AT-SPI, as a screen reader
# does (screen_reader.py, through Debian's python3-pyatspi), on a private X
# server with openbox and a private session bus on which at-spi2-core's
# accessibility bus is started. Accessibility is switched on before the game
# starts, the way a desktop does for its screen reader
# (org.a11y.Status.ScreenReaderEnabled on the session bus), and the user's own
# settings are left alone: every process here has a home and XDG folders of
# this run's and keeps its settings in memory (GSETTINGS_BACKEND=memory).
#
#   screen_reader.sh PATH/TO/window_pixels PATH/TO/GAME
#
# What it reads: both windows as frames with their names and descriptions;
# the power bar's name and its value, which is the power (0 at rest, 10 after
# Up, 110 after Page Up); the throw button's name and its Press action, which
# throws (the pillow seen leaving on the screen); once the game has ended, how
# it ended at the start of the play window's description, the banner on the
# screen in that ending's colour. Alt+F4 then closes the play window (the
# title comes back into the tree) and the title (the program ends, with status
# 0 and nothing on its stderr). Throughout, it listens as a screen reader
# does to what the play window says (screen_reader.py listen): the throw with
# its power and the points left, the field's events (the opponent's lob before
# its pillow arrives), then the ending, last; each in the description the
# event comes with, and on Qt 6.8 and later in an announcement as well.
#
# It acts on what the tree and the screen show, never on how long something
# should take: a throw that the game's own end came before is lost to timing,
# which the log says, and another game is played, up to three.
#
# It ends within QUILLABY_TIME_LIMIT_S seconds (180 unless told), each read
# within a limit of its own, and each check waits up to QUILLABY_E2E_WAIT_S
# seconds (30 unless told); whichever way it ends, it stops everything it
# started: the game, the session bus with the accessibility bus and registry
# it started, the window manager and the X server. A failed run keeps its
# logs in quillaby-screen-reader-logs/ in the current folder.
set -euo pipefail
export LC_ALL=C.UTF-8

readonly usage='usage: screen_reader.sh PATH/TO/window_pixels PATH/TO/GAME'
readonly pixels=${1:?$usage}
readonly game=${2:?$usage}
readonly wait_s=${QUILLABY_E2E_WAIT_S:-30}
readonly poll_s=0.1
readonly read_s=30
readonly max_games=3
readonly limit_s=${QUILLABY_TIME_LIMIT_S:-180}
readonly in_play='枕投げの場。右端のバーで強さを決め、その下のボタンで枕を投げます。'
readonly title_name='Quillaby'
# The first throw of a game, at the power the keys set, from the score a
# game starts with.
readonly thrown='強さ110で枕を投げました。残り110点。'
readonly lobbed='相手が枕を投げてきました。'
readonly play_name='Orsolen　Quillaby'
# Debian's pyatspi is for Debian's own python, whatever python comes first
# on PATH.
readonly python=/usr/bin/python3
readonly kept_logs="$PWD/quillaby-screen-reader-logs"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly here
work=$(mktemp -d -t quillaby-a11y.XXXXXX)
readonly work

source "$here/x_session.sh"

bus_pid=
listener_pid=
passed=
heard=

# The last started first: the game, the session bus's process group (the
# accessibility bus's launcher, its bus and its registry leave the bus's own
# tree, but not its group), the window manager and the X server; then the
# watchdog. A failed run's logs stay.
cleanup() {
    hold_signals_during_cleanup
    stop_process "$game_pid" "$listener_pid"
    stop_group "$bus_pid"
    stop_x_session
    [[ -n $passed ]] || keep_failed_logs "$work" "$kept_logs"
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 180

fail() {
    echo "FAIL: $1" >&2
    echo "  expected: $2" >&2
    echo "  found:    ${3:-$found}" >&2
    if [[ -s $work/game.err ]]; then
        echo "  the game's stderr (first 20 lines):" >&2
        sed -n 's/^/    /; 1,20p' "$work/game.err" >&2
    fi
    exit 1
}

check_setup() {
    require_tools Xvfb openbox xdotool wmctrl dbus-daemon gdbus setsid "$python" /usr/libexec/at-spi-bus-launcher
    "$python" -c 'import pyatspi' 2>/dev/null || fail "pyatspi" "Debian's python3-pyatspi for $python" "it does not import"
    [[ -x $game ]] || fail "no game to run" "an executable" "$game"
    [[ -x $pixels ]] || fail "no screen reader of pixels" "an executable window_pixels" "$pixels"
}

# --- the session bus and the switch ------------------------------------------------

# Every process of the session but the X server and the window manager.
session=()

start_session_bus() {
    mkdir -p "$work"/{home,config,data,cache,state,runtime}
    chmod 700 "$work/runtime"
    session=(PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY" HOME="$work/home"
             XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
             XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory)
    : >"$work/bus.address"
    # In a process group of its own, which every service it starts shares.
    setsid env -i "${session[@]}" dbus-daemon --session --nofork --address="unix:path=$work/bus" \
        --print-address=3 3>"$work/bus.address" >"$work/bus.log" 2>&1 &
    bus_pid=$!
    expect "the session bus's address" bus_address_given
    session+=(DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus.address")")
    log "session bus at ${session[-1]#*=}"
}

bus_address_given() {
    found="the bus's output: $(head -c 200 "$work/bus.log")"
    [[ -s $work/bus.address ]]
}

# Calls org.a11y.Bus's properties on the session bus, which starts
# at-spi2-core's launcher.
a11y_status() {
    bounded "$read_s" env -i "${session[@]}" gdbus call --session --dest org.a11y.Bus \
        --object-path /org/a11y/bus --method "org.freedesktop.DBus.Properties.$1" org.a11y.Status "${@:2}" \
        2>>"$work/bus.log"
}

switch_accessibility_on() {
    a11y_status Set ScreenReaderEnabled '<true>' >/dev/null \
        || fail "the screen reader switched on" "org.a11y.Status.ScreenReaderEnabled set" "$(tail -n 3 "$work/bus.log")"
    local reader enabled
    reader=$(a11y_status Get ScreenReaderEnabled) || true
    enabled=$(a11y_status Get IsEnabled) || true
    [[ $reader == '(<true>,)' && $enabled == '(<true>,)' ]] \
        || fail "accessibility on" "ScreenReaderEnabled and IsEnabled true" "ScreenReaderEnabled $reader, IsEnabled $enabled"
    log "accessibility switched on: ScreenReaderEnabled $reader, IsEnabled $enabled"
}

# --- what the reader hears ----------------------------------------------------------------

# Runs one read (screen_reader.py's argument) and leaves its lines in `heard`.
read_tree() {
    local status=0
    heard=$(bounded "$read_s" env -i "${session[@]}" "$python" "$here/screen_reader.py" "$1" \
        2>>"$work/reader.err") || status=$?
    found="$1 read with status $status: ${heard:-nothing}"
    [[ $status == 0 || $status == 3 ]] || found+=" ($(tail -n 1 "$work/reader.err"))"
    return "$status"
}

# The only window in the tree is a frame with the name given and a
# description, which `description` keeps.
one_frame() {
    read_tree windows || return 1
    local role name rest
    IFS=$'\t' read -r role name rest <<<"$heard"
    [[ $heard != *$'\n'* && $role == frame && $name == "$1" && -n $rest ]] || return 1
    description=$rest
}

# The play window, in play: its description does not begin with an ending.
play_frame_in_play() { one_frame "$play_name" && [[ $description != 'ゲーム終了: '* ]]; }

# The power bar and the throw button as the reader hears them, with the bar's
# value, minimum and maximum as given.
controls_are() {
    read_tree controls || return 1
    local lines
    mapfile -t lines <<<"$heard"
    [[ ${lines[0]:-} == $'scroll bar\t投げる強さ' && ${lines[1]:-} == "$1"$'\t0\t1000' ]] || return 1
    actions=${lines[3]:-}
    [[ ${lines[2]:-} == $'push button\t枕を投げる' && $'\t'"$actions"$'\t' == *$'\tPress\t'* ]]
}

# How the game ended, at the start of the play window's description, before
# what the description says in play: the ending's words in `ending`.
ended_heard() {
    one_frame "$play_name" || return 1
    [[ $description == 'ゲーム終了: '* ]] || return 1
    ending=${description#ゲーム終了: }
    ending=${ending% 枕投げの場。*}
}

# --- what the play window says as it happens ----------------------------------------

# Listens from before the game starts to its end.
start_listening() {
    bounded "$limit_s" env -i "${session[@]}" "$python" "$here/screen_reader.py" listen \
        >"$work/heard.out" 2>"$work/listener.err" &
    listener_pid=$!
    expect "the listener listening to the play window" listening
}

listening() {
    found="the listener's output: $(head -c 200 "$work/heard.out") $(tail -n 1 "$work/listener.err")"
    [[ $(head -n 1 "$work/heard.out") == listening ]]
}

# What this game's window has said so far, in order, each without the
# description's unchanging end, into `news` (and `announced`).
heard_this_game() {
    local kind text
    news=() announced=()
    while IFS=$'\t' read -r kind text; do
        case $kind in
        description) [[ $text != "$in_play" ]] && news+=("${text% "$in_play"}") ;;
        announcement) announced+=("$text") ;;
        esac
    done < <(tail -n "+$((news_from + 1))" "$work/heard.out")
    found="heard in this game: $(joined "${news[@]}")"
    ((${#announced[@]} == 0)) || found+="; announced: $(joined "${announced[@]}")"
}

joined() {
    local IFS='|'
    echo "${*:-nothing}"
}

# The words given were heard in this game (before the last of it when told).
news_heard() {
    heard_this_game
    local said
    for said in "${news[@]::${#news[@]}-${2:-0}}"; do
        [[ $said == "$1" ]] && return 0
    done
    return 1
}

# The ending was heard last, after the throw (and, when the opponent's pillow
# arrived, after its lob); what Qt 6.8 announced is what the description said.
news_through_the_game() {
    news_heard "$thrown" 1 && [[ ${news[-1]} == "ゲーム終了: $1" ]] || return 1
    [[ $1 != 'ゐてて。'* ]] || news_heard "$lobbed" 1 || return 1
    ((${#announced[@]} == 0)) || [[ "$(joined "${announced[@]}")" == "$(joined "${news[@]}")" ]]
}

# --- the screen -----------------------------------------------------------------------------

visible_window() {
    local ids
    ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)
    found="visible windows named '$1': ${ids:-none}"
    [[ -n $ids && $ids != *$'\n'* ]] || return 1
    window=$ids
}

# Pixels of the colour in the field (left of the controls): COUNT LEFT TOP
# RIGHT BOTTOM in `pixels_seen`.
colour_in_field() {
    local lines
    mapfile -t lines < <("$pixels" look "$1" 0 0 576 240 "$2" 2>>"$work/pixels.err")
    found="a look at window $1: ${lines[*]:-none} ($(tail -n 1 "$work/pixels.err" 2>/dev/null))"
    ((${#lines[@]} == 2)) || return 1
    pixels_seen=${lines[1]#* }
}

# The player's pillow (olive) in the air: its top above where it stands ready.
pillow_thrown() {
    colour_in_field "$1" 808000 || return 1
    local count top
    read -r count _ top _ <<<"$pixels_seen"
    found="the player's pillow: $count pixels, top row $top"
    ((count > 0 && top < 196))
}

# The banner of the ending heard, in its colour, on the screen.
banner_shown() {
    local hex
    case $1 in
    'ゐてて。'* | '嗚呼、'*) hex=FF0000 ;;
    '遅かった。'*) hex=C81400 ;;
    '結ばれた。'*) hex=FF7878 ;;
    *) found="an ending not the game's: $1"; return 1 ;;
    esac
    colour_in_field "$2" "$hex" || return 1
    local count
    read -r count _ <<<"$pixels_seen"
    found="$count pixels of $hex for '$1'"
    ((count > 100))
}

# --- the run ---------------------------------------------------------------------------

hear_the_title() {
    expect "the title in the tree: a frame named '$title_name' with a description" one_frame "$title_name"
    log "title heard: frame '$title_name', description '$description'"
    expect "the title window '$title_name' on the screen" visible_window "$title_name"
    title=$window
}

# From the title by Return to the play window, in play; sets `play`.
open_a_game() {
    expect "the title to have the keyboard focus" has_focus "$title"
    news_from=$(wc -l <"$work/heard.out")
    xdotool key Return
    expect "the play window in the tree, and the title gone from it: a frame named '$play_name'" \
        play_frame_in_play
    log "play window heard: frame '$play_name', description '$description'"
    expect "the play window '$play_name' on the screen" visible_window "$play_name"
    play=$window
    expect "the play window to have the keyboard focus" has_focus "$play"
}

# Sets the power with the keys, reading it after each, and throws with the
# button's Press. Says 2 when the game's end came before the throw was seen.
set_the_power_and_throw() {
    expect "the power bar at rest heard as power 0, the throw button with its Press" controls_are 0
    log "power bar heard: scroll bar '投げる強さ', value 0 of 0 to 1000; throw button: push button '枕を投げる', actions: ${actions//$'\t'/, }"
    xdotool key Up
    expect "the power heard as 10 after Up" controls_are 10
    log "after Up: value 10"
    xdotool key Prior
    expect "the power heard as 110 after Page Up" controls_are 110
    log "after Page Up: value 110"
    read_tree press || fail "the throw button's Press action done" "status 0" "$found"
    local deadline=$(($(now_us) + wait_s * 1000000))
    until pillow_thrown "$play"; do
        if ended_heard; then
            lost="the game ended ($ending) before the pillow was seen leaving"
            return 2
        fi
        (($(now_us) < deadline)) || fail "the pillow thrown by Press (waited $wait_s s)" "the olive pillow above its ready spot"
        sleep "$poll_s"
    done
    log "Press threw: $found"
    expect "the throw heard: '$thrown'" news_heard "$thrown"
    log "throw heard: '$thrown'"
}

hear_the_ending() {
    expect "the ending at the start of the play window's description" ended_heard
    log "ending heard: '$description'"
    expect "the banner of '$ending' on the screen" banner_shown "$ending" "$play"
    log "banner on the screen: $found"
    expect "the game heard through to its ending, last" news_through_the_game "$ending"
    log "$found"
}

# Alt+F4 on the play window: the title comes back, in the tree and on the
# screen.
close_the_game() {
    close_by_key "$play"
    hear_the_title
}

play_and_close() {
    local games status
    for ((games = 1; ; games++)); do
        open_a_game
        status=0
        set_the_power_and_throw || status=$?
        ((status == 0)) && break
        ((games < max_games)) || fail "a throw seen leaving within $max_games games" "the pillow in the air" "$lost"
        log "lost to timing: $lost; playing another game"
        close_the_game
    done
    hear_the_ending
    close_the_game
}

check_setup
start_x_session openbox
start_session_bus
switch_accessibility_on
start_listening
launch_game "${session[@]}" QT_QPA_PLATFORM=xcb "$game"
hear_the_title
play_and_close
close_by_key "$title"
expect_clean_exit
log "the title closed by Alt+F4: the game ended with status 0, nothing on stderr"
passed=1
log "passed"
