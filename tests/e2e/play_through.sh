#!/usr/bin/env bash
# Plays the built game as a player would, on a private X server with a window
# manager: the title, a game lost to the player's own pillow (thrown from the
# keyboard, it comes down on the beloved), a new title after closing the game,
# a game won (the rival knocked out by a full-power throw, the opponent's
# pillow met in mid-air, then a low throw that lands on the opponent), and the
# program ending with status 0 and a silent stderr when the title is closed,
# both after a game and right at start-up.
#
#   play_through.sh [--wine] [--pixels PATH/TO/window_pixels] PATH/TO/GAME
#
# It reads the screen with window_pixels, built from its source beside this
# script unless --pixels names one, and throws only once the screen shows what
# the throw needs. The game's clock does not wait for key presses, which may
# arrive late on a busy machine: where the screen shows that a throw left in
# time, the outcome it must have is checked as it stands; where it shows that
# the throw came too late, the game is lost to timing, which the log says, and
# another is played, up to four games for each outcome.
#
# With --wine it plays the Windows build under Wine, in the Wine prefix that
# WINEPREFIX names or else in a fresh one of its own, with nothing set for the
# game but what Wine itself needs. Wine is not Windows in two things that the
# checks allow for: the frame that Qt believes a window has is Wine's (its own
# caption and border metrics), not the one the window manager draws, so the
# outer frame stands centred only up to the difference of the two; and the
# theme's colours, which no check here reads.
#
# On failure it prints what it expected and what it found, and leaves the last
# screen as quillaby-e2e-last-screen.png in the current folder.
#
# It ends within a time limit of its own, QUILLABY_TIME_LIMIT_S seconds (240,
# or 900 under Wine, unless told), and each check waits for the screen up to
# QUILLABY_E2E_WAIT_S seconds (30 unless told); whichever way it ends, it
# stops everything it started.
set -euo pipefail
export LC_ALL=C.UTF-8

wine=
pixels=
while [[ ${1:-} == --* ]]; do
    case $1 in
    --wine) wine=1; shift ;;
    --pixels) pixels=${2:?usage: play_through.sh [--wine] [--pixels PATH/TO/window_pixels] PATH/TO/GAME}; shift 2 ;;
    *) echo "usage: play_through.sh [--wine] [--pixels PATH/TO/window_pixels] PATH/TO/GAME" >&2; exit 2 ;;
    esac
done
readonly wine
# How far the outer frame may stand from the centre: under Wine, Qt centres the
# frame that Wine's own metrics give (caption and borders of Wine's theme),
# which is not openbox's; seen 1 px left and 12 px low.
frame_slack=0
[[ -z $wine ]] || frame_slack=16
readonly frame_slack
readonly game=${1:?usage: play_through.sh [--wine] [--pixels PATH/TO/window_pixels] PATH/TO/GAME}
readonly wait_s=${QUILLABY_E2E_WAIT_S:-30}
readonly poll_s=0.05
readonly max_games=4
readonly title_name='Quillaby'
readonly play_name='Orsolen　Quillaby'
readonly failure_png="$PWD/quillaby-e2e-last-screen.png"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly here
work=$(mktemp -d -t quillaby-e2e.XXXXXX)
readonly work

source "$here/x_session.sh"
[[ -z $wine ]] || wine_settings

wine_prefix=${WINEPREFIX:-}
window=
replayed=0
# Under Wine the first window of a run comes once Wine has started its own
# processes in the prefix for this X server, which on a busy machine takes
# as long as any other step of Wine's.
start_wait_s=$wait_s
[[ -z $wine ]] || start_wait_s=$((wait_s + wine_step_s))
readonly start_wait_s

# --- failures, clean-up -----------------------------------------------------------

# Stops what was started, the last first: the game, Wine's processes in the
# prefix, the window manager and the X server; then the watchdog.
cleanup() {
    hold_signals_during_cleanup
    stop_process "$game_pid"
    [[ -z $wine ]] || stop_wine "$wine_prefix"
    stop_x_session
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
time_limit_s=240
[[ -z $wine ]] || time_limit_s=900
start_watchdog "$time_limit_s"

fail() {
    echo "FAIL: $1" >&2
    echo "  expected: $2" >&2
    echo "  found:    ${3:-$found}" >&2
    report_game_process
    report_window_manager
    if alive "$x_server_pid"; then
        report_windows
        if [[ -x $pixels ]] && "$pixels" png "$failure_png" 2>/dev/null; then
            echo "  last screen: $failure_png" >&2
        fi
    fi
    if [[ -s $work/game.err ]]; then
        echo "  the game's stderr (first 40 lines):" >&2
        sed -n 's/^/    /; 1,40p' "$work/game.err" >&2
    fi
    exit 1
}

report_game_process() {
    [[ -n $game_pid ]] || return 0
    if alive "$game_pid"; then
        echo "  the game (pid $game_pid) is running" >&2
        return
    fi
    local status=0
    wait "$game_pid" || status=$?
    echo "  the game (pid $game_pid) has ended with status $status" >&2
}

report_window_manager() {
    if [[ -z $wm_pid ]] || window_manager_named; then return 0; fi
    local state="has ended"
    alive "$wm_pid" && state="is running but not answering"
    echo "  the window manager (pid $wm_pid) $state; its output:" >&2
    sed -n 's/^/    /; 1,20p' "$work/wm.log" >&2
}

report_windows() {
    local windows
    windows=$(xwininfo -root -tree 2>/dev/null | grep -F -e 'Quillaby' -e 'quillaby' | sed 's/^ */    /' || true)
    echo "  the game's windows:" >&2
    echo "${windows:-    none}" >&2
}

check_setup() {
    local tools=(Xvfb openbox xdotool wmctrl xwininfo xprop)
    [[ -n $pixels ]] || tools+=(c++)
    [[ -z $wine ]] || tools+=(wine wineboot wineserver)
    require_tools "${tools[@]}"
    if [[ -n $wine ]]; then
        [[ -f $game && $game == *.exe ]] || fail "no game to run" "a Windows executable" "$game"
    else
        [[ -x $game ]] || fail "no game to run" "an executable" "$game"
    fi
    [[ -z $pixels || -x $pixels ]] || fail "no screen reader to run" "an executable window_pixels" "$pixels"
}

# The screen reader, when none is given: the same source the tests' build
# compiles, built here for the runs that have no such build at hand (the
# Windows release, the installed package).
build_pixels() {
    [[ -z $pixels ]] || return 0
    pixels=$work/window_pixels
    c++ -std=c++20 -O2 "$here/window_pixels.cpp" -lxcb -o "$pixels" 2>"$work/pixels-build.log" \
        || fail "the screen reader built from $here/window_pixels.cpp" "a program (it needs a C++ compiler and libxcb1-dev)" \
            "$(sed -n '1,5p' "$work/pixels-build.log")"
    log "screen reader built"
}

# --- the game process -----------------------------------------------------------

# A new prefix takes Wine a while to set up: done once, before any window
# is awaited.
prepare_wine() {
    [[ -n $wine ]] || return 0
    if [[ -z $wine_prefix ]]; then
        wine_prefix=$work/wine
        mkdir -p "$work/home"
        (export HOME=$work/home && new_wine_prefix "$wine_prefix")
        log "fresh Wine prefix made"
    fi
}

start_game() {
    local run=(QT_QPA_PLATFORM=xcb "$game")
    # Wine's own messages are silenced; the game's would still show.
    [[ -z $wine ]] || run=(WINEPREFIX="$wine_prefix" WINEDEBUG="$WINEDEBUG" WINEDLLOVERRIDES="$WINEDLLOVERRIDES"
                           wine "$game")
    launch_game "${run[@]}"
}

# Closing the title ends the program; it must say nothing on the way out.
expect_quiet_end() {
    expect_clean_exit
    log "game ended with status 0, nothing on stderr"
}

# --- windows ----------------------------------------------------------------------

visible_windows() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

# Sets `window` when exactly one visible window has the caption, and it is not
# the window given as the second argument, if any.
one_window() {
    local ids
    ids=$(visible_windows "$1")
    found="visible windows named '$1': ${ids:-none}"
    [[ -n $ids && $ids != *$'\n'* && $ids != "${2:-}" ]] || return 1
    window=$ids
}

no_window() {
    local ids
    ids=$(visible_windows "$1")
    found="visible windows named '$1': ${ids:-none}"
    [[ -z $ids ]]
}

# "x y width height" of the client area, in root coordinates.
client_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}

# "left right top bottom", or nothing before the window manager has framed it.
frame_extents() { xprop -id "$1" -notype _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,; }

# The client has the size, and its outer frame (client plus the frame extents)
# stands centred on the screen, the halves truncated.
placed() {
    local id=$1 width=$2 height=$3 x= y= w= h= left= right= top= bottom= sw= sh=
    read -r x y w h < <(client_geometry "$id")
    read -r left right top bottom < <(frame_extents "$id") || true
    found="client ${w}x$h at $x,$y, frame extents '$left $right $top $bottom'"
    [[ -n $bottom && $w == "$width" && $h == "$height" ]] || return 1
    read -r sw sh < <(screen_size)
    local outer_w=$((w + left + right)) outer_h=$((h + top + bottom))
    local want_x=$(((sw - outer_w) / 2)) want_y=$(((sh - outer_h) / 2))
    found+=", outer frame ${outer_w}x$outer_h at $((x - left)),$((y - top)), centred is $want_x,$want_y"
    found+=" (the game last asked for $(asked_position "$id"))"
    local off_x=$((x - left - want_x)) off_y=$((y - top - want_y))
    ((${off_x#-} <= frame_slack && ${off_y#-} <= frame_slack))
}

# Where the game last asked the window manager to put the window.
asked_position() {
    xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*specified location: \(.*\)/\1/p' | head -1
}

expect_placed() {
    local within=
    ((frame_slack == 0)) || within=" within $frame_slack px"
    expect "'$2' to be ${3}x$4 with its frame centred on the screen$within" placed "$1" "$3" "$4"
    log "'$2' is ${3}x$4 and centred$within ($found)"
}

# The window manager must be told the window cannot be resized. Under Wine
# the hints follow the window's style, which may change after it is shown.
fixed_size() {
    local hints min max
    hints=$(xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null) || true
    min=$(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p' <<<"$hints")
    max=$(sed -n 's/.*maximum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p' <<<"$hints")
    found="minimum '${min}', maximum '${max}'"
    [[ $min == "$2" && $max == "$2" ]]
}

expect_fixed_size() { expect "WM_NORMAL_HINTS of window $1: minimum = maximum = $2" fixed_size "$1" "$2"; }

close_by_window_manager() { wmctrl -i -c "$(printf '0x%x' "$1")"; }

# --- what the play window shows ------------------------------------------------------

readonly client_width=592 client_height=240
# The field, left of the power bar and the throw button, whose colours are the
# theme's.
readonly field_width=576

# Each colour is in one sprite or one text only.
declare -rA colour=(
    [rival]=F80080 # the rival's body
    [grey]=808080  # the opponent's pillow
    [olive]=808000 # the player's pillow
    [red]=FF0000   # the banners of a game ended by the player's own pillow or the opponent's
    [dark]=C81400  # the rival's banner
    [pink]=FF7878  # the victory banner
    [blue]=0000FF  # the small line under every banner
)

# Looks at the part X Y W H of the window's client area and sets, for each
# colour named, NAME_n (its pixels) and NAME_l NAME_t NAME_r NAME_b (their
# bounding box, -1 when there are none), and `digest`, the part's digest.
look_at() {
    local window=$1 x=$2 y=$3 w=$4 h=$5
    shift 5
    local names=("$@") hexes=() name lines=() i
    for name in "${names[@]}"; do
        hexes+=("${colour[$name]}")
    done
    mapfile -t lines < <("$pixels" look "$window" "$x" "$y" "$w" "$h" "${hexes[@]}" 2>>"$work/pixels.err")
    found="no look at window $window: $(tail -n 1 "$work/pixels.err" 2>/dev/null)"
    ((${#lines[@]} == ${#names[@]} + 1)) || return 1
    digest=${lines[0]#digest }
    for i in "${!names[@]}"; do
        read -r _ "${names[i]}_n" "${names[i]}_l" "${names[i]}_t" "${names[i]}_r" "${names[i]}_b" \
            <<<"${lines[i + 1]}"
    done
}

# Where each colour lies in its sprite: a character's body in columns 9 to
# 22, a pillow's cover from column 2 to 29 and from row 2 down.
readonly body_left=9 body_right=22 cover_left=2 cover_right=29 cover_top=2

# One look at the field: where the pillows and the rival stand, in field units
# (1200 across the client area, a unit two pixels down), from each colour's
# box; and whether a banner shows.
look_at_field() {
    look_at "$1" 0 0 "$field_width" "$client_height" rival grey olive red dark pink blue || return 1
    # A pillow drawn over the rival hides one side of its body, never both:
    # the side further left is the one to go by.
    local rival_px=$((rival_l - body_left < rival_r - body_right ? rival_l - body_left : rival_r - body_right))
    rival_x=$((rival_px * 1200 / client_width))
    # The player's pillow is drawn over the opponent's, and hides its left
    # side once past it: the right side is the one to go by.
    grey_x=$(((grey_r - cover_right) * 1200 / client_width))
    grey_y=$(((grey_t - cover_top) / 2))
    olive_x=$(((olive_l - cover_left) * 1200 / client_width))
    olive_y=$(((olive_t - cover_top) / 2))
    banner=$((red_n + dark_n + pink_n > 0 && blue_n > 0))
    found="the rival's pink: "
    add_seen "$rival_n" "x $rival_x"
    found+="; the opponent's pillow: "
    add_seen "$grey_n" "$grey_x,$grey_y"
    found+="; the player's pillow: "
    add_seen "$olive_n" "$olive_x,$olive_y"
    ((banner)) && found+="; a banner" || found+="; no banner"
}

add_seen() {
    if (($1 > 0)); then
        found+="$1 pixels at $2"
    else
        found+="none"
    fi
}

# The player's pillow stands ready at 1050,100 (1050,110 before the first
# throw of the program) and leaves from there.
pillow_in_hand() { ((olive_n > 0 && olive_x >= 1045 && olive_y >= 98)); }
pillow_in_flight() { ((olive_n > 0)) && ! pillow_in_hand; }

# The opponent's pillow waits at 0,110; in flight it is never lower than 100.
lob_in_flight() { ((grey_n > 0 && grey_y <= 101)); }

# Both pillows drop straight down after a mid-air hit; the opponent's is left
# where it fell, partly in sight at the bottom, or out of sight below. Only the
# other pillow over it hides all of it, which is a hit too.
lob_fallen() { ((!banner && ((grey_n == 0 && olive_n > 0) || (grey_y >= 103 && grey_x > 40)))); }

rival_on_field() { look_at_field "$1" && ((rival_n > 0)); }

# Measures the banner's exact red and the small line's exact blue (the
# sprites' colours are never these): counts, extents, the red in the left
# 300 x top 200, the red from row 100 on, and the red in the field's left
# 40 px from row 100 on, which the indented second line leaves empty.
banner_pixels() {
    look_at "$1" 0 0 "$client_width" "$client_height" red blue || return 1
    red=$red_n red_x=$red_l red_y=$red_t red_bottom=$red_b
    blue=$blue_n blue_x=$blue_l blue_y=$blue_t blue_bottom=$blue_b
    look_at "$1" 0 0 300 200 red || return 1
    corner=$red_n
    look_at "$1" 0 100 "$client_width" $((client_height - 100)) red || return 1
    low=$red_n
    look_at "$1" 0 100 40 $((client_height - 100)) red || return 1
    margin=$red_n
    found="$red red pixels ($corner in the left 300 x top 200, from $red_x,$red_y down to row $red_bottom,"
    found+=" $low from row 100 on, $margin of them in the left 40 px);"
    found+=" $blue blue pixels (from $blue_x,$blue_y down to row $blue_bottom)"
}

banner_shown() {
    banner_pixels "$1" || return 1
    ((red > 0 && blue > 0))
}

beloved_banner="red (255,0,0) two-line banner from the top-left corner, the second line indented,"
beloved_banner+=" then blue (0,0,255) 'Game Over.' from x 250-320 in rows 200-239"
readonly beloved_banner

# "嗚呼、" / "  愛しの方が！" from the field's top-left corner, "Game Over." below.
# Says in `wrong` what is not so.
beloved_banner_right() {
    wrong=
    banner_shown "$1" || wrong="a banner in red (255,0,0) and 'Game Over.' in blue (0,0,255)"
    [[ -n $wrong ]] || ((corner > 0 && red_x < 40 && red_y < 40)) || wrong="the banner starts at the top-left corner"
    [[ -n $wrong ]] || ((low > 0 && margin == 0)) || wrong="the banner's second line, indented"
    [[ -n $wrong ]] || ((blue_y > red_bottom && blue_y >= 200 && blue_bottom < 240)) \
        || wrong="'Game Over.' below the banner"
    [[ -n $wrong ]] || ((blue_x >= 250 && blue_x <= 320)) || wrong="'Game Over.' at column 40"
    [[ -z $wrong ]]
}

# The victory banner's pink (255,120,120) and the score's blue: counts and
# extents.
victory_shown() {
    look_at "$1" 0 0 "$client_width" "$client_height" pink blue || return 1
    found="$pink_n pink pixels, $blue_n blue pixels"
    # The 100-point banner is thousands of pink pixels; a few are only the
    # smoothed edges of a red banner, the game lost.
    ((pink_n > 1000 && blue_n > 0)) || return 1
    found="$pink_n pink pixels (from $pink_l,$pink_t down to row $pink_b);"
    found+=" $blue_n blue pixels (from $blue_l,$blue_t down to row $blue_b)"
}

expect_victory_banner() {
    expect "the victory banner in pink (255,120,120) and the score in blue (0,0,255)" victory_shown "$1"
    local expected="pink (255,120,120) banner from the top-left corner, then the score in blue"
    expected+=" (0,0,255) from x 250-320 below it"
    ((pink_l < 40 && pink_t < 40)) || fail "the victory banner starts at the top-left corner" "$expected"
    ((blue_t > pink_b && blue_b < 240)) || fail "the score below the banner" "$expected"
    ((blue_l >= 250 && blue_l <= 320)) || fail "the score at column 40" "$expected"
    log "victory banner and score shown: $found"
}

expect_frozen() {
    expect "a look at the play window" look_at "$1" 0 0 "$client_width" "$client_height"
    local before=$digest
    sleep 1
    expect "a look at the play window" look_at "$1" 0 0 "$client_width" "$client_height"
    [[ $digest == "$before" ]] \
        || fail "the scene frozen after the banner" "two looks 1 s apart identical" "they differ"
    log "scene frozen"
}

# --- playing ------------------------------------------------------------------------

# Runs the check on the play window until it says the game went as it must
# (status 0) or was lost to timing (status 2, the reason in `lost`), for up to
# `wait_s` seconds; status 1 asks for another look.
watch_game() {
    local what=$1
    shift
    local deadline=$(($(now_us) + wait_s * 1000000)) status
    found='nothing yet'
    while :; do
        status=0
        "$@" || status=$?
        ((status == 1)) || return "$status"
        (($(now_us) < deadline)) || fail "$what (waited $wait_s s)" "$what"
        sleep "$poll_s"
    done
}

# At the first look that shows the player's pillow in flight, `departure`
# notes where the rival stood (rival), or where the opponent's pillow was
# (lob: -1 while it still waits at the edge). The throw left before that
# look, so it left with the other no further on than that.
note_departure() {
    [[ -z $departure ]] && pillow_in_flight || return 0
    if [[ $1 == rival ]]; then
        departure=$rival_x
    elif lob_in_flight; then
        departure=$grey_x
    else
        departure=-1
    fi
}

click_centre() {
    local x= y= w= h=
    read -r x y w h < <(client_geometry "$1")
    # Without --sync: a new title stands where the last one did, and xdotool
    # would wait for a motion that never comes. The server takes the motion
    # before the click all the same.
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

# From the title to a game in play, by a click on it or, given a KEY, by
# that key with the title's keyboard focus: the title gone, the play window
# placed, of fixed size, with the keyboard focus and the rival on the field
# (or the won game's check that it has gone would prove nothing). Sets
# `play`.
open_a_game() {
    if [[ -n ${2:-} ]]; then
        expect "the title to have the keyboard focus" has_focus "$1"
        xdotool key "$2"
    else
        click_centre "$1"
    fi
    expect "the play window '$play_name'" one_window "$play_name"
    play=$window
    expect "the title gone once clicked" no_window "$title_name"
    expect_placed "$play" "$play_name" 592 240
    expect_fixed_size "$play" 592x240
    expect "the play window to have the keyboard focus" has_focus "$play"
    expect "the rival on the field, its pink (248,0,128)" rival_on_field "$play"
}

# Closes the play window as a player would; a new title must follow. Sets
# `title`.
close_the_game() {
    close_by_window_manager "$1"
    expect "the play window gone once closed" no_window "$play_name"
    expect "a new title window" one_window "$title_name" "$2"
    title=$window
    expect_placed "$title" "$title_name" 318 239
}

# Says why the game was lost to timing and closes it for another, or fails
# once every game allowed has been played.
play_again() {
    local outcome=$1 games=$2
    ((games < max_games)) || fail "$outcome within $max_games games" "$outcome" "every game lost to timing, the last: $lost"
    replayed=$((replayed + 1))
    log "lost to timing: $lost; playing another game ($((games + 1)) of at most $max_games)"
    close_the_game "$play" "$title"
}

# Ends the watch once a banner shows or the pillows have met in mid-air. A
# first throw made within about a second of the click knocks the rival out
# and is back at once: then it throws again.
half_power_throw_ended() {
    look_at_field "$1" || return 1
    ((!banner)) || return 0
    note_departure lob
    if ((rival_n == 0)) && [[ -z $rethrown ]] && pillow_in_hand; then
        xdotool key space
        rethrown=1 departure=
        log "rival knocked out by the first throw; thrown again"
    fi
    ! lob_fallen || return 0
    return 1
}

# The throw at power 500 (five pages up from the bar's power of 0), pressed at
# once, comes down on the beloved about 5 s after it leaves, and always so when
# it leaves before the opponent lobs. Sets `lost` and says 2 when the game went
# otherwise after a later throw; fails when it went otherwise after one in time.
lose_the_game() {
    xdotool key --delay 20 Prior Prior Prior Prior Prior Tab space
    departure= rethrown=
    watch_game "the game to end after a throw at power 500" half_power_throw_ended "$1"
    if beloved_banner_right "$1"; then
        log "the pillow at power 500 left with the opponent's $(where_lob_was) and came down on the beloved"
        return 0
    fi
    [[ $departure != -1 ]] || fail "$wrong (the pillow at power 500 left before the opponent lobbed)" "$beloved_banner"
    if [[ -z $departure ]]; then
        lost="no pillow at power 500 was seen to leave"
    else
        lost="the pillow at power 500 left with the opponent's already in flight at x $departure"
    fi
    look_at_field "$1" || true
    lost+=", and the game went on to $(ending_seen)"
    return 2
}

where_lob_was() {
    case $departure in
    -1) echo "still at the edge" ;;
    '') echo "where it was unseen" ;;
    *) echo "at x $departure" ;;
    esac
}

# What the last look at the field showed of the game's end.
ending_seen() {
    if ((dark_n > 0)); then
        echo "the rival's banner"
    elif ((pink_n > 0)); then
        echo "the victory banner"
    elif ((red_n > 0)); then
        echo "a red banner not the beloved's"
    elif lob_fallen; then
        echo "a mid-air hit of the two pillows"
    else
        echo "no banner"
    fi
}

lose_a_game() {
    local games
    for ((games = 1; ; games++)); do
        open_a_game "$title"
        lose_the_game "$play" && break
        play_again "a game lost to the player's own pillow" "$games"
    done
    log "banner and 'Game Over.' shown: $found"
    expect_frozen "$play"
}

# The first throw at full power hits the rival only while it is within reach
# of the pillow's first, low ticks: left while the rival was right of about
# x 870, it always does. Later it flies over the rival's head.
rival_knocked_out() {
    look_at_field "$1" || return 1
    if ((banner)); then
        lost="the game ended before the rival was hit ($found)"
        return 2
    fi
    ((rival_n > 0)) || return 0
    note_departure rival
    if [[ -n $departure ]] && { pillow_in_hand || ((olive_y < 72)); }; then
        ((departure < 900)) || fail "the rival knocked out by a full-power throw that left with the rival at x $departure" \
            "the rival's pink (248,0,128) gone"
        lost="the full-power pillow flew over the rival, having left with the rival at x $departure"
        return 2
    fi
    return 1
}

# Thrown at power 700 while the opponent's pillow is between x 50 and 500 of
# its flight, the player's pillow meets it in mid-air, a little beyond 300 at
# the earliest; thrown earlier, the two may meet above the beloved or pass
# each other, and later than about x 600 they pass. The throw is pressed by
# x 400, which leaves a second for the press to arrive.
lob_to_meet() {
    look_at_field "$1" || return 1
    if ((banner)); then
        lost="the game ended before the opponent lobbed ($found)"
        return 2
    fi
    lob_in_flight && ((grey_x >= 50)) || return 1
    ((grey_x <= 400)) && return 0
    lost="the opponent's pillow was first seen in flight at x $grey_x, too far on for a mid-air hit"
    return 2
}

mid_air_hit() {
    look_at_field "$1" || return 1
    lob_fallen && return 0
    note_departure lob
    if ((banner)) || { pillow_in_flight && lob_in_flight && ((olive_x + 40 < grey_x)); }; then
        [[ -z $departure ]] || ((departure > 500)) || fail \
            "a mid-air hit, the pillow at power 700 having left with the opponent's at x $departure" \
            "the opponent's grey pillow (128,128,128) falling" "the two passed each other: $found"
        lost="the pillow at power 700 left with the opponent's at x ${departure:-unseen} and missed it"
        return 2
    fi
    return 1
}

# Sets `lost` and says 2 when the game went otherwise because of when a
# pillow left.
win_the_game() {
    xdotool key --delay 20 Home Tab space
    departure=
    watch_game "the rival knocked out by a full-power throw" rival_knocked_out "$1" || return
    log "rival knocked out (the pillow seen leaving with the rival at x ${departure:-unseen})"
    # End and seven pages up: a power of 700, whose low pillow comes down on
    # the opponent at the far left.
    xdotool key --delay 20 shift+Tab End Prior Prior Prior Prior Prior Prior Prior Tab
    watch_game "the opponent's pillow in flight" lob_to_meet "$1" || return
    xdotool key space
    log "the opponent's pillow seen in flight at x $grey_x: thrown at power 700"
    departure=
    watch_game "a mid-air hit of the two pillows" mid_air_hit "$1" || return
    log "the pillows met in mid-air (it left with the opponent's at x ${departure:-unseen}) and dropped"
    # The opponent has no pillow left and the rival is gone: the next throw
    # lands on the opponent and nothing can overtake the walk that follows.
    expect "the player's pillow back in hand" pillow_back "$1"
    xdotool key space
    expect_victory_banner "$1"
}

pillow_back() { look_at_field "$1" && pillow_in_hand; }

# Each game from the title opened by the keyboard alone.
win_a_game() {
    local games
    for ((games = 1; ; games++)); do
        open_a_game "$title" Return
        win_the_game "$play" && break
        play_again "a game won" "$games"
    done
    close_the_game "$play" "$title"
}

play_a_game_then_quit() {
    start_game
    expect_within "$start_wait_s" "the title window '$title_name'" one_window "$title_name"
    title=$window
    expect_placed "$title" "$title_name" 318 239
    expect_fixed_size "$title" 318x239

    lose_a_game
    close_the_game "$play" "$title"
    open_a_game "$title" space
    close_the_game "$play" "$title"
    win_a_game
    close_by_window_manager "$title"
    expect_quiet_end
}

quit_at_the_title() {
    start_game
    expect_within "$start_wait_s" "the title window '$title_name'" one_window "$title_name"
    close_by_window_manager "$window"
    expect_quiet_end
}

check_setup
prepare_wine
build_pixels
start_x_session openbox
play_a_game_then_quit
quit_at_the_title
log "passed ($replayed games played again for timing)"
