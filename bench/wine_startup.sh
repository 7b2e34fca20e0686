#!/usr/bin/env bash
# Start-up of the Windows build under Wine beside the Linux build: the time
# from starting the program to its title window being visible, on one private
# X server with openbox, in one warmed-up Wine prefix (the first start of a
# prefix, about 10-20 s, is not counted). Prints each run and the medians.
#
#   bench/wine_startup.sh PATH/TO/quillaby PATH/TO/quillaby.exe [RUNS]
set -euo pipefail
linux_game=$(realpath "${1:?usage: wine_startup.sh PATH/TO/quillaby PATH/TO/quillaby.exe [RUNS]}")
windows_game=$(realpath "${2:?usage: wine_startup.sh PATH/TO/quillaby PATH/TO/quillaby.exe [RUNS]}")
runs=${3:-9}
source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib.sh"

work=$(mktemp -d)
x_server_pid=
wm_pid=
cleanup() {
    WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home WINEPREFIX=$work/wine
mkdir -p "$HOME"
start_x_server "$work"
start_window_manager "$work" openbox
new_wine_prefix "$WINEPREFIX"
# The game picks its platform plugin itself under X11, and Wine runs the
# Windows one; neither needs a variable.
unset QT_QPA_PLATFORM

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# Milliseconds from the start to the title window being visible.
one_start() {
    local started game
    started=$(now_ms)
    "$@" >/dev/null 2>&1 &
    game=$!
    # xdotool's own --sync looks only every half second.
    until xdotool search --onlyvisible --name '^Quillaby$' >/dev/null 2>&1; do sleep 0.005; done
    echo $(($(now_ms) - started))
    kill "$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
    # Wine's own processes of the prefix end with the program.
    wineserver -w 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

one_start wine "$windows_game" >/dev/null # warms the prefix and the caches
for build in linux windows; do
    times=()
    for ((run = 1; run <= runs; run++)); do
        if [[ $build == linux ]]; then
            times+=("$(one_start "$linux_game")")
        else
            times+=("$(one_start wine "$windows_game")")
        fi
    done
    echo "$build: ${times[*]} ms; median $(printf '%s\n' "${times[@]}" | median) ms"
done
