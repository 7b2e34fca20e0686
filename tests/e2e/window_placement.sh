#!/usr/bin/env bash
# Opens the title and the play window over and over on a private X server and
# follows each from the moment it is first visible, as the X server reports it
# (window_watch): every one must stand with its outer frame centred on the
# screen (within 2 px) from its first sighting on and never move while open.
# Without a window manager nobody tells the game its frame; there the window
# must end up centred once it has settled. openbox-silent is openbox with the
# frame request struck from the list of what it supports: the first window of
# each kind can only settle, and must end up centred; the next ones have the
# frame of the first to go by and must stand centred from the start.
#
#   window_placement.sh PATH/TO/quillaby PATH/TO/window_watch openbox|openbox-silent|xfwm4|none OPENINGS
#
# On failure it prints what it expected and what it found, with the watcher's
# log. It ends within QUILLABY_TIME_LIMIT_S seconds (150 unless told), and
# stops everything it started whichever way it ends.
set -euo pipefail
export LC_ALL=C.UTF-8

readonly game=${1:?usage: window_placement.sh GAME WATCHER openbox|openbox-silent|xfwm4|none OPENINGS}
readonly watcher=${2:?usage: window_placement.sh GAME WATCHER openbox|openbox-silent|xfwm4|none OPENINGS}
readonly wm=${3:?usage: window_placement.sh GAME WATCHER openbox|openbox-silent|xfwm4|none OPENINGS}
readonly openings=${4:?usage: window_placement.sh GAME WATCHER openbox|openbox-silent|xfwm4|none OPENINGS}
readonly wait_s=30
readonly poll_s=0.05
# How long each window is watched at least before the next step; a window
# that moves later while still open is caught all the same.
readonly hold_s=0.4
readonly slack_px=2
readonly title_size='318 239'
readonly play_size='592 240'
work=$(mktemp -d -t quillaby-placement.XXXXXX)
readonly work
readonly watch_log=$work/watch.log
readonly log_prefix="$wm: "

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

watch_pid=

# The last started first: the game, the watcher, the window manager and the
# X server; then the watchdog.
cleanup() {
    hold_signals_during_cleanup
    stop_process "$game_pid"
    stop_process "$watch_pid"
    stop_x_session
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 150

fail() {
    echo "FAIL ($wm): $1" >&2
    echo "  expected: $2" >&2
    echo "  found:    ${3:-$found}" >&2
    if [[ -s $watch_log ]]; then
        echo "  what the watcher saw (ms id state client x y w h frame x y w h), last 60 lines:" >&2
        tail -n 60 "$watch_log" | sed 's/^/    /' >&2
    fi
    local name
    for name in wm.log watch.err game.err; do
        [[ -s $work/$name ]] || continue
        echo "  $name (first 20 lines):" >&2
        sed -n 's/^/    /; 1,20p' "$work/$name" >&2
    done
    exit 1
}

check_setup() {
    local tools=(Xvfb xdotool wmctrl xwininfo "$watcher")
    case $wm in
    openbox | openbox-silent) tools+=(openbox xprop) ;;
    xfwm4) tools+=(xfwm4 dbus-run-session) ;;
    none) ;;
    *) fail "an unknown window manager" "openbox, openbox-silent, xfwm4 or none" "$wm" ;;
    esac
    require_tools "${tools[@]}"
    [[ -x $game ]] || fail "no game to run" "an executable" "$game"
}

# --- the window manager, the watcher --------------------------------------------

start_session() {
    start_x_session "${wm%-silent}"
    if [[ $wm == openbox-silent ]]; then strike_frame_request; fi
}

strike_frame_request() {
    local atoms
    atoms=$(xprop -root _NET_SUPPORTED | sed 's/^[^=]*= //; s/ //g' | tr ',' '\n' \
        | grep -vx _NET_REQUEST_FRAME_EXTENTS | paste -sd,)
    xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED "$atoms"
    found=$(xprop -root _NET_SUPPORTED)
    [[ $found == *_NET_WM_NAME* && $found != *_NET_REQUEST_FRAME_EXTENTS* ]] \
        || fail "_NET_REQUEST_FRAME_EXTENTS struck from _NET_SUPPORTED" "the rest of the list without it"
}

# A watcher that has ended will never be ready: that fails at once, with what
# it said (watch.err).
watcher_ready() {
    found="watcher output: $(head -c 200 "$watch_log")"
    [[ $(head -n 1 "$watch_log") == ready ]] && return
    alive "$watch_pid" || fail "the watcher ended before it was ready" "the watcher to be ready"
    return 1
}

start_watcher() {
    "$watcher" quillaby >"$watch_log" 2>"$work/watch.err" &
    watch_pid=$!
    expect "the watcher to be ready" watcher_ready
}

screen_w=0
screen_h=0

# --- the windows, as the watcher saw them -----------------------------------------

# The ids of the game's windows of the given client size, in the order they
# were first visible.
windows_of_size() {
    awk -v size="$1" '$3 == "viewable" && $7 " " $8 == size && !seen[$2]++ { print $2 }' "$watch_log"
}

# Sets `window` to the `n`th window of the size once it is visible.
nth_window() {
    local ids
    ids=$(windows_of_size "$2")
    found="$(wc -w <<<"$ids") window(s) of client size $2 seen"
    window=$(sed -n "${1}p" <<<"$ids")
    [[ -n $window ]]
}

# "x y w h" of the window's client area when it was last seen.
client_area() { awk -v id="$1" '$2 == id { a = $5 " " $6 " " $7 " " $8 } END { print a }' "$watch_log"; }

click_centre() {
    local x y w h
    read -r x y w h < <(client_area "$1")
    # Not --sync: that waits for the pointer to move, and it may already be there.
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

close_by_window_manager() { wmctrl -i -c "$1"; }

window_hidden() {
    found="window $1 last seen: $(awk -v id="$1" '$2 == id { last = $0 } END { print last }' "$watch_log")"
    [[ $found == *" hidden"* ]]
}

# Every other window is closed by the key, the rest by a close request from
# outside; either way the window must go.
close_one() {
    if (($2 % 2 == 0)); then
        close_by_key "$1"
        expect "window $1 closed by Alt+F4" window_hidden "$1"
    else
        close_by_window_manager "$1"
    fi
}

# Every window of the game as the watcher followed it until it was hidden:
#   ID SIZE FIRST LAST SIGHTINGS CENTRED_FIRST CENTRED_LAST MOVES FRAMED
# FIRST and LAST are the frame's "x,y" at the first and the last sighting;
# CENTRED_* say whether the frame stood centred then, within the slack; MOVES
# counts the changes of place or size after the first sighting; FRAMED says
# whether the frame is larger than the client.
histories() {
    awk -v sw="$screen_w" -v sh="$screen_h" -v slack="$slack_px" '
        function centred(fx, fy, fw, fh,   dx, dy) {
            dx = fx - int((sw - fw) / 2); dy = fy - int((sh - fh) / 2)
            return (dx < 0 ? -dx : dx) <= slack && (dy < 0 ? -dy : dy) <= slack
        }
        NF != 13 || $2 in done { next }
        $3 == "hidden" { done[$2] = 1; next }
        {
            id = $2; place = $5 " " $6 " " $7 " " $8 " " $10 " " $11 " " $12 " " $13
            if (!(id in first)) {
                order[++n] = id; size[id] = $7 "x" $8; first[id] = $10 "," $11
                firstok[id] = centred($10, $11, $12, $13); framed[id] = ($12 > $7 || $13 > $8)
            } else if (place != last[id]) {
                moves[id]++
            }
            last[id] = place; lastat[id] = $10 "," $11; lastok[id] = centred($10, $11, $12, $13)
            sightings[id]++
        }
        END {
            for (i = 1; i <= n; i++) {
                id = order[i]
                print id, size[id], first[id], lastat[id], sightings[id], firstok[id], lastok[id], moves[id] + 0, framed[id]
            }
        }' "$watch_log"
}

# With a window manager that tells the frame: every window centred from its
# first sighting on, framed, and never moved. With one that tells nothing
# before the first map, the first window of each size only has to end up
# centred.
check_never_moved() {
    local id size first last sightings centred_first centred_last moves framed bad=0 count=0 moved=0 off=0
    local -A sizes=()
    while read -r id size first last sightings centred_first centred_last moves framed; do
        if [[ $wm == openbox-silent && -z ${sizes[$size]:-} ]]; then
            sizes[$size]=1
            log "window $id ($size), the first of its size: first at $first, settled at $last" \
                "after $moves move(s)"
            ((centred_last == 1 && framed == 1)) || ((++bad))
            continue
        fi
        ((++count))
        ((moves == 0)) || ((++moved))
        ((centred_first == 1)) || ((++off))
        if ((moves > 0 || centred_first != 1 || framed != 1)); then
            ((++bad))
            echo "  window $id ($size): first seen with its frame at $first, last at $last," \
                "$moves move(s), framed: $framed" >&2
        fi
    done < <(histories)
    log "$count windows followed: $off off centre at first sight, $moved moved afterwards"
    ((bad == 0)) || fail "every window centred from its first sighting on and never moved" \
        "frame within $slack_px px of the centre of ${screen_w}x$screen_h at first sight, no move" \
        "$bad of $count windows not so (listed above)"
}

# Without one: every window centred once it has settled, however it got there.
check_centred_at_last() {
    local id size first last sightings centred_first centred_last moves framed bad=0
    while read -r id size first last sightings centred_first centred_last moves framed; do
        log "window $id ($size) first at $first, settled at $last after $moves move(s)"
        ((centred_last == 1)) || ((++bad))
    done < <(histories)
    ((bad == 0)) || fail "every window centred once settled" \
        "within $slack_px px of the centre of ${screen_w}x$screen_h" "$bad window(s) elsewhere"
}

# A window is settled when the watcher has had nothing new about it for a
# while.
quiet_since() {
    local last_ms now_ms
    last_ms=$(awk 'END { print $1 }' "$watch_log")
    sleep "$1"
    now_ms=$(awk 'END { print $1 }' "$watch_log")
    found="the watcher reported at $last_ms ms and then at $now_ms ms"
    [[ $last_ms == "$now_ms" ]]
}

# The window, as the watcher last saw it, is viewable and framed, with its
# frame centred.
centred_now() {
    local line ms id state cx cy cw ch fx fy fw fh
    line=$(awk -v id="$1" '$2 == id { last = $0 } END { print last }' "$watch_log")
    found="window $1 last seen: ${line:-never}"
    read -r ms id state _ cx cy cw ch _ fx fy fw fh <<<"$line"
    [[ $state == viewable ]] && ((fw > cw)) || return 1
    local dx=$((fx - (screen_w - fw) / 2)) dy=$((fy - (screen_h - fh) / 2))
    ((${dx#-} <= slack_px && ${dy#-} <= slack_px))
}

# Keeps the window open for a while before the next step. Under a window
# manager that tells no frame in advance, the game learns the frame from the
# first window of each size once it has moved it to the centre, and places the
# next ones by it: that one stays open until it stands centred and still,
# however long the game takes to get there.
hold() {
    if [[ $wm == openbox-silent ]] && (($2 == 1)); then
        expect "window $1, the first of its size, to stand centred" centred_now "$1"
        expect "window $1, the first of its size, to stay where it stands" quiet_since 1
    fi
    sleep "$hold_s"
}

# --- the runs --------------------------------------------------------------------------

open_and_close_repeatedly() {
    local round play title
    for round in $(seq "$openings"); do
        expect "title window $round to be visible" nth_window "$round" "$title_size"
        title=$window
        hold "$title" "$round"
        click_centre "$title"
        expect "play window $round to be visible" nth_window "$round" "$play_size"
        play=$window
        hold "$play" "$round"
        close_one "$play" "$round"
    done
    expect "title window $((openings + 1)) to be visible" nth_window $((openings + 1)) "$title_size"
    sleep "$hold_s"
    close_by_key "$window"
    expect_clean_exit
    log "$openings play windows and $((openings + 1)) titles opened and closed, $((openings / 2)) play windows and the last title by Alt+F4"
    check_never_moved
}

# Nobody frames or closes the windows: the title, one game, then the end.
open_once_unmanaged() {
    expect "the title window to be visible" nth_window 1 "$title_size"
    expect "the title window to settle" quiet_since 3
    click_centre "$window"
    expect "the play window to be visible" nth_window 1 "$play_size"
    expect "the play window to settle" quiet_since 3
    stop_process "$game_pid"
    game_pid=
    check_centred_at_last
}

check_setup
start_session
read -r screen_w screen_h < <(screen_size)
start_watcher
launch_game QT_QPA_PLATFORM=xcb "$game"
if [[ $wm == none ]]; then
    open_once_unmanaged
else
    open_and_close_repeatedly
fi
log "passed"
