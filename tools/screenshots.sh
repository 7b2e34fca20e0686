#!/usr/bin/env bash
# Takes the README screenshots on a virtual X server of its own: the title
# window, and a game in play with a pillow in the air. Each picture is cropped
# to one window with its frame.
#
#   tools/screenshots.sh PATH/TO/quillaby
#
# Builds nothing: give it a built or installed quillaby. Writes
# docs/title.png and docs/play.png.
# Needs Xvfb, openbox, xdotool, xwininfo, xprop, xwd and ImageMagick; set
# CONVERT to use another ImageMagick convert than /usr/bin/convert. It ends
# within QUILLABY_TIME_LIMIT_S seconds (120 unless told), and stops what it
# started whichever way it ends.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 PATH/TO/quillaby" >&2
    exit 2
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
game=$(realpath "$1")
[ -x "$game" ] || { echo "$0: $1 is not an executable" >&2; exit 2; }
docs=$top/docs
convert=${CONVERT:-/usr/bin/convert}

work=$(mktemp -d)
x_server_pid=
wm_pid=
game_pid=
# The last started first: the game, the window manager and the X server;
# then the watchdog.
cleanup() {
    hold_signals_during_cleanup
    stop_process "$game_pid"
    stop_x_session
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 120

start_game() {
    mkdir -m 700 "$work/runtime"
    XDG_RUNTIME_DIR="$work/runtime" "$game" >"$work/game.log" 2>&1 &
    game_pid=$!
}

# The id of the first window whose caption is exactly $1, once it is mapped.
wait_for_window() {
    timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}

root_window() {
    xwininfo -root | awk '/Window id:/ { print $4 }'
}

# The window manager's frame around client window $1: its ancestor that is a
# child of the root window.
frame_of() {
    local window=$1 parent root
    root=$(root_window)
    while parent=$(xwininfo -tree -id "$window" | awk '/Parent window id:/ { print $4 }') \
        && [ "$((parent))" -ne "$((root))" ]; do
        window=$parent
    done
    echo "$window"
}

# Saves the screen area of window $1 and its frame as PNG file $2.
shoot() {
    local frame x y width height border
    frame=$(frame_of "$1")
    read -r x y width height border < <(xwininfo -id "$frame" | awk '
        /Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 }
        /Height:/ { h = $2 }
        /Border width:/ { b = $3 }
        END { print x, y, w, h, b }')
    xwd -root -silent >"$work/screen.xwd"
    "$convert" "xwd:$work/screen.xwd" \
        -crop "$((width + 2 * border))x$((height + 2 * border))+$((x - border))+$((y - border))" \
        +repage -strip "png:$2"
    echo "wrote $2 ($((width + 2 * border))x$((height + 2 * border)))"
}

# Keeps the pointer off the windows so that nothing shows it hovering.
park_pointer() {
    xdotool mousemove 0 0
}

shoot_title() {
    local title
    title=$(wait_for_window 'Quillaby')
    bounded 20 xdotool windowactivate --sync "$title"
    park_pointer
    # The title centres itself again once the frame is on; let that settle.
    sleep 1
    shoot "$title" "$docs/title.png"
    xdotool mousemove --window "$title" 150 120 click 1
    park_pointer
}

shoot_play() {
    local play
    play=$(wait_for_window 'Orsolen　Quillaby')
    bounded 20 xdotool windowactivate --sync "$play"
    # Let the opponent walk in a little.
    sleep 2
    # The power bar has the focus: five pages up is half power. Then Tab to
    # the throw button and press it.
    xdotool key --delay 40 Prior Prior Prior Prior Prior Tab space
    # Most of a second later the pillow is near the top of its flight.
    sleep 0.7
    shoot "$play" "$docs/play.png"
}

mkdir -p "$docs"
start_x_server "$work"
start_window_manager "$work" openbox
start_game
shoot_title
shoot_play
