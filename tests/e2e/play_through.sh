#!/usr/bin/env bash
# Plays the built game as a player would, on a private X server with a window
# manager: the title, a game lost to the player's own pillow (two throws from
# the keyboard, the second lands on the beloved), a new title after closing
# the game, a game won (the rival knocked out by a full-power throw, then low
# throws until one lands on the opponent), and the program ending with status
# 0 and a silent stderr when the title is closed, both after a game and right
# at start-up.
#
#   play_through.sh PATH/TO/quillaby
#   play_through.sh --wine PATH/TO/quillaby.exe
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
set -euo pipefail
export LC_ALL=C.UTF-8

wine=
if [[ ${1:-} == --wine ]]; then
    wine=1
    shift
fi
readonly wine
# How far the outer frame may stand from the centre: under Wine, Qt centres the
# frame that Wine's own metrics give (caption and borders of Wine's theme),
# which is not openbox's; seen 1 px left and 12 px low.
frame_slack=0
[[ -z $wine ]] || frame_slack=16
readonly frame_slack
readonly game=${1:?usage: play_through.sh [--wine] PATH/TO/quillaby}
readonly wait_s=30
readonly poll_s=0.1
readonly title_name='Quillaby'
readonly play_name='Orsolen　Quillaby'
readonly failure_png="$PWD/quillaby-e2e-last-screen.png"
work=$(mktemp -d -t quillaby-e2e.XXXXXX)
readonly work

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
[[ -z $wine ]] || wine_settings

wine_prefix=${WINEPREFIX:-}
presser_pid=
window=

# --- failures, clean-up -----------------------------------------------------------

cleanup() {
    stop_process "$presser_pid"
    stop_process "$game_pid"
    [[ -z $wine || -z $wine_prefix ]] || WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
    stop_process "$wm_pid"
    stop_process "$x_server_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

shoot() { xwd -root -silent -out "$work/screen.xwd"; }

fail() {
    echo "FAIL: $1" >&2
    echo "  expected: $2" >&2
    echo "  found:    ${3:-$found}" >&2
    report_game_process
    report_window_manager
    if alive "$x_server_pid"; then
        report_windows
        shoot 2>/dev/null || true
    fi
    if [[ -s $work/screen.xwd ]] && /usr/bin/convert "$work/screen.xwd" "$failure_png" 2>/dev/null; then
        echo "  last screen: $failure_png" >&2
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
    local tools=(Xvfb openbox xdotool wmctrl xwininfo xprop xwd /usr/bin/convert)
    [[ -z $wine ]] || tools+=(wine wineboot wineserver)
    require_tools "${tools[@]}"
    if [[ -n $wine ]]; then
        [[ -f $game && $game == *.exe ]] || fail "no game to run" "a Windows executable" "$game"
    else
        [[ -x $game ]] || fail "no game to run" "an executable" "$game"
    fi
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

# The window manager must be told the window cannot be resized.
expect_fixed_size() {
    local hints min max
    hints=$(xprop -id "$1" WM_NORMAL_HINTS)
    min=$(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p' <<<"$hints")
    max=$(sed -n 's/.*maximum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p' <<<"$hints")
    [[ $min == "$2" && $max == "$2" ]] || fail "WM_NORMAL_HINTS of window $1" \
        "minimum = maximum = $2" "minimum '${min}', maximum '${max}'"
}

has_focus() {
    local focused
    focused=$(xdotool getwindowfocus 2>/dev/null || true)
    found="focus on window ${focused:-none}, the play window is $1"
    [[ $focused == "$1" ]]
}

close_by_window_manager() { wmctrl -i -c "$(printf '0x%x' "$1")"; }

# --- the play window's pixels ------------------------------------------------------

# The window's client area cut from the last screenshot, into the file given
# or as text on stdout: one "x,y: (r,g,b) #RRGGBB ..." line per pixel.
client_pixels() {
    local x= y= w= h=
    read -r x y w h < <(client_geometry "$1")
    /usr/bin/convert "$work/screen.xwd" -crop "${w}x$h+$x+$y" +repage "${2:-txt:-}"
}

# Measures the banner's exact red and the small line's exact blue (the
# sprites' colours are never these): counts, extents, and the red in the
# field's left 40 px below the first banner line, which the indented second
# line leaves empty.
banner_pixels() {
    client_pixels "$1" | awk -F'[,: ]+' '
        /#FF0000/ { red++; if (red == 1 || $1 < rx) rx = $1; if (red == 1 || $2 < ry) ry = $2
                    if ($2 > ryy) ryy = $2; if ($2 >= 100) low++; if ($1 < 40 && $2 >= 100) margin++
                    if ($1 < 300 && $2 < 200) corner++ }
        /#0000FF/ { blue++; if (blue == 1 || $1 < bx) bx = $1; if (blue == 1 || $2 < by) by = $2
                    if ($2 > byy) byy = $2 }
        END { printf "%d %d %d %d %d %d %d %d %d %d %d\n", red + 0, corner + 0, rx + 0, ry + 0, ryy + 0,
              low + 0, margin + 0, blue + 0, bx + 0, by + 0, byy + 0 }'
}

banner_shown() {
    shoot
    read -r red corner red_x red_y red_bottom low margin blue blue_x blue_y blue_bottom \
        < <(banner_pixels "$1")
    found="$red red pixels, $blue blue pixels"
    ((red > 0 && blue > 0)) || return 1
    found="$red red pixels ($corner in the left 300 x top 200, from $red_x,$red_y down to row $red_bottom,"
    found+=" $low from row 100 on, $margin of them in the left 40 px);"
    found+=" $blue blue pixels (from $blue_x,$blue_y down to row $blue_bottom)"
}

# "嗚呼、" / "  愛しの方が！" from the field's top-left corner, "Game Over." below.
expect_beloved_banner() {
    local expected="red (255,0,0) two-line banner from the top-left corner, the second line"
    expected+=" indented, then blue (0,0,255) 'Game Over.' from x 250-320 in rows 200-239"
    expect "a banner in red (255,0,0) and 'Game Over.' in blue (0,0,255)" banner_shown "$1"
    ((corner > 0 && red_x < 40 && red_y < 40)) || fail "the banner starts at the top-left corner" "$expected"
    ((low > 0 && margin == 0)) || fail "the banner's second line, indented" "$expected"
    ((blue_y > red_bottom && blue_y >= 200 && blue_bottom < 240)) \
        || fail "'Game Over.' below the banner" "$expected"
    ((blue_x >= 250 && blue_x <= 320)) || fail "'Game Over.' at column 40" "$expected"
    log "banner and 'Game Over.' shown: $found"
}

# The rival's pink body (248,0,128) is in no other sprite.
rival_pixels() { client_pixels "$1" | grep -c '#F80080' || true; }

rival_gone() {
    shoot
    local count
    count=$(rival_pixels "$1")
    found="$count pixels of the rival's pink (248,0,128)"
    ((count == 0))
}

# The victory banner's pink (255,120,120) and the score's blue: counts and
# extents.
victory_pixels() {
    client_pixels "$1" | awk -F'[,: ]+' '
        /#FF7878/ { pink++; if (pink == 1 || $1 < px) px = $1; if (pink == 1 || $2 < py) py = $2
                    if ($2 > pyy) pyy = $2 }
        /#0000FF/ { blue++; if (blue == 1 || $1 < bx) bx = $1; if (blue == 1 || $2 < by) by = $2
                    if ($2 > byy) byy = $2 }
        END { printf "%d %d %d %d %d %d %d %d\n", pink + 0, px + 0, py + 0, pyy + 0,
              blue + 0, bx + 0, by + 0, byy + 0 }'
}

victory_shown() {
    shoot
    read -r pink pink_x pink_y pink_bottom blue blue_x blue_y blue_bottom < <(victory_pixels "$1")
    found="$pink pink pixels, $blue blue pixels"
    # The 100-point banner is thousands of pink pixels; a few are only the
    # smoothed edges of a red banner, the game lost.
    ((pink > 1000 && blue > 0)) || return 1
    found="$pink pink pixels (from $pink_x,$pink_y down to row $pink_bottom);"
    found+=" $blue blue pixels (from $blue_x,$blue_y down to row $blue_bottom)"
}

# From the title to the victory banner: Home and a throw at full power knock
# the rival out at once, thrown before anything else is looked at, since the
# rival walks on meanwhile and a late pillow flies over it; then the bar goes to 300 (End, seven pages up), a
# power of 700, whose low pillow comes down on the opponent at the far left.
# If the first of those meets the opponent's pillow in mid-air, both drop and
# the next one wins.
win_a_game() {
    click_centre "$1"
    expect "the play window '$play_name'" one_window "$play_name"
    local play=$window
    expect "the play window to have the keyboard focus" has_focus "$play"
    xdotool key --delay 20 Home Tab space
    expect "the rival knocked out by a full-power throw" rival_gone "$play"
    log "rival knocked out"
    expect_placed "$play" "$play_name" 592 240
    xdotool key --delay 20 shift+Tab End Prior Prior Prior Prior Prior Prior Prior Tab
    # The throw button pressed every 0.2 s: presses while a pillow is in the
    # air do nothing, so each throw leaves as soon as the last one has ended.
    (while :; do xdotool key space; sleep 0.2; done) &
    presser_pid=$!
    expect "the victory banner in pink (255,120,120) and the score in blue (0,0,255)" \
        victory_shown "$play"
    stop_process "$presser_pid"
    local expected="pink (255,120,120) banner from the top-left corner, then the score in blue"
    expected+=" (0,0,255) from x 250-320 below it"
    ((pink_x < 40 && pink_y < 40)) || fail "the victory banner starts at the top-left corner" "$expected"
    ((blue_y > pink_bottom && blue_bottom < 240)) || fail "the score below the banner" "$expected"
    ((blue_x >= 250 && blue_x <= 320)) || fail "the score at column 40" "$expected"
    log "victory banner and score shown: $found"

    close_by_window_manager "$play"
    expect "the play window gone once closed" no_window "$play_name"
    expect "a new title window" one_window "$title_name" "$1"
    expect_placed "$window" "$title_name" 318 239
}

expect_frozen() {
    shoot
    client_pixels "$1" "$work/before.ppm"
    sleep 1
    shoot
    client_pixels "$1" "$work/after.ppm"
    cmp -s "$work/before.ppm" "$work/after.ppm" \
        || fail "the scene frozen after the banner" "two screenshots 1 s apart identical" "they differ"
    log "scene frozen"
}

# --- the paths ------------------------------------------------------------------

click_centre() {
    local x= y= w= h=
    read -r x y w h < <(client_geometry "$1")
    # Without --sync: a new title stands where the last one did, and xdotool
    # would wait for a motion that never comes. The server takes the motion
    # before the click all the same.
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

# The power bar has the focus: five pages up take it from 1000 to 500, a power
# of 500. Tab moves to the throw button. A first throw made quickly enough
# (within about 0.4 s against the fastest rival) knocks the rival out and the
# next press that the button takes throws again; either way a pillow thrown at
# 500 comes down on the beloved about 5 s later.
throw_twice_at_half_power() {
    xdotool key --delay 20 Prior Prior Prior Prior Prior Tab space
    local press
    for press in 1 2 3 4; do
        sleep 0.3
        xdotool key space
    done
    log "thrown at power 500"
}

play_a_game_then_quit() {
    start_game
    expect "the title window '$title_name'" one_window "$title_name"
    local title=$window
    expect_placed "$title" "$title_name" 318 239
    expect_fixed_size "$title" 318x239

    click_centre "$title"
    expect "the play window '$play_name'" one_window "$play_name"
    local play=$window
    expect "the title gone once clicked" no_window "$title_name"
    expect_placed "$play" "$play_name" 592 240
    expect_fixed_size "$play" 592x240

    expect "the play window to have the keyboard focus" has_focus "$play"
    # Every game starts with the rival on the field: its pink must show, or
    # the won game's check that it has gone would prove nothing.
    shoot
    (($(rival_pixels "$play") > 0)) || fail "the rival on the field" "its pink (248,0,128)" "none"
    throw_twice_at_half_power
    expect_beloved_banner "$play"
    expect_frozen "$play"

    close_by_window_manager "$play"
    expect "the play window gone once closed" no_window "$play_name"
    expect "a new title window" one_window "$title_name" "$title"
    title=$window
    expect_placed "$title" "$title_name" 318 239

    win_a_game "$title"
    close_by_window_manager "$window"
    expect_quiet_end
}

quit_at_the_title() {
    start_game
    expect "the title window '$title_name'" one_window "$title_name"
    close_by_window_manager "$window"
    expect_quiet_end
}

check_setup
prepare_wine
start_x_session openbox
play_a_game_then_quit
quit_at_the_title
log "passed"
