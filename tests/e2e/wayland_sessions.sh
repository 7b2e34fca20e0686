#!/usr/bin/env bash
# Starts the game under two real Wayland compositors and checks which window
# system it chose: under weston, which leaves window frames to the program, it
# must go through XWayland (unless QT_QPA_PLATFORM says otherwise); under sway,
# which draws frames, it must stay a native, floating, centred Wayland window.
#
#   wayland_sessions.sh PATH/TO/quillaby
#
# Needs root (weston runs headless as root; sway refuses root and runs as the
# unprivileged USER below), weston, xwayland, sway, xvfb, x11-utils and jq.
# weston runs in a mount and network namespace of its own, so that its
# XWayland's display number and sockets cannot meet anyone else's. It ends
# within QUILLABY_TIME_LIMIT_S seconds (90 unless told), and stops
# everything it started whichever way it ends.
set -euo pipefail

built=$(realpath "${1:?usage: wayland_sessions.sh PATH/TO/quillaby}")
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"
readonly user=${QUILLABY_WAYLAND_USER:-nobody}
# XWayland takes the first free display; the namespace's own /tmp marks the
# ones below this as taken.
readonly xwayland_number=${QUILLABY_XWAYLAND_NUMBER:-218}
readonly socket=${QUILLABY_WAYLAND_SOCKET:-wl-quillaby-e2e-$$}
work=$(mktemp -d -t quillaby-wayland.XXXXXX)
readonly work
chmod 755 "$work"
x_server_pid=
weston_run_pid=
sway_pid=
sway_game_pid=
# The last started first: under sway the game, sway and its X server; the
# weston namespace's run, which stops what it started itself; then the
# watchdog.
cleanup() {
    hold_signals_during_cleanup
    stop_tree "$sway_game_pid"
    stop_tree "$sway_pid"
    stop_x_session
    stop_tree "$weston_run_pid"
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 90
# The game runs from a copy: the unprivileged user that runs sway may not
# reach the build folder.
readonly game=$work/quillaby
cp "$built" "$game"
chmod 755 "$game"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs inside the namespace, with tools/lib.sh sourced: weston with
# XWayland, the game with the extra environment given, then prints the X
# windows XWayland holds once the game shows a title on XWayland or has
# loaded Qt's Wayland platform (within 30 s). Its own clean-up stops the
# game, weston and what weston started (XWayland), then unmounts.
weston_session() {
    weston_pid='' game_pid='' weston_children=''
    # shellcheck disable=SC2016 # expanded when the trap runs
    trap 'hold_signals_during_cleanup
          stop_process "$game_pid"
          weston_children=$(descendants "${weston_pid:-0}")
          stop_process "$weston_pid"
          stop_process $weston_children
          umount /tmp 2>/dev/null || true
          umount /mnt 2>/dev/null || true' EXIT
    exit_on_signals
    # The private /tmp hides the one outside, and the game's copy in it: a
    # copy of that goes along.
    mount -t tmpfs tmpfs /mnt
    cp "$game" /mnt/quillaby
    mount -t tmpfs tmpfs /tmp
    mkdir -m 1777 /tmp/.X11-unix
    for ((n = 0; n < xwayland_number; n++)); do printf '%10d\n' 1 >"/tmp/.X$n-lock"; done
    export XDG_RUNTIME_DIR=/tmp/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    weston --backend=headless-backend.so --use-pixman --socket="$socket" --xwayland \
        >/tmp/weston.log 2>&1 &
    weston_pid=$!
    for _ in {1..300}; do [[ -S /tmp/.X11-unix/X$xwayland_number ]] && break; sleep 0.1; done
    env -u XDG_SESSION_TYPE -u XDG_CURRENT_DESKTOP -u QT_QPA_PLATFORM \
        WAYLAND_DISPLAY="$socket" DISPLAY=":$xwayland_number" "$@" /mnt/quillaby >/dev/null 2>&1 &
    game_pid=$!
    local windows=0 tries
    for ((tries = 0; tries < 300; tries++)); do
        kill -0 "$game_pid" 2>/dev/null || { echo "game-died"; break; }
        windows=$(DISPLAY=":$xwayland_number" xwininfo -root -tree 2>/dev/null | grep -c '"Quillaby"' || true)
        ((windows == 0)) || break
        grep -q 'libqwayland' "/proc/$game_pid/maps" 2>/dev/null && break
        sleep 0.1
    done
    echo "$windows"
}

# Sets `seen` to how many title windows XWayland shows with the environment
# given. The run goes in the background, where the clean-up can find it, and
# is waited for with `wait`, which a signal interrupts.
x_windows_under_weston() {
    export -f weston_session
    export game socket xwayland_number
    # shellcheck disable=SC2016 # expanded by the shell in the namespace
    unshare --mount --net bash -c 'source "$1"; shift; weston_session "$@"' weston_session \
        "$top/tools/lib.sh" "$@" >"$work/weston.out" &
    weston_run_pid=$!
    wait "$weston_run_pid" || true
    weston_run_pid=
    seen=$(<"$work/weston.out")
}

check_weston() {
    local seen
    x_windows_under_weston
    [[ $seen == 1 ]] || fail "weston: expected the title window on XWayland, found: $seen"
    x_windows_under_weston QT_QPA_PLATFORM=wayland
    [[ $seen == 0 ]] || fail "weston with QT_QPA_PLATFORM=wayland: expected no X window, found: $seen"
    echo "weston: through XWayland by default, native when QT_QPA_PLATFORM=wayland"
}

as_user() {
    runuser -u "$user" -- env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime" "$@"
}

# How sway shows the game: "SHELL TYPE DX DY", DX and DY its window's
# distance from the centre of the output.
sway_placement() {
    as_user SWAYSOCK="$1" swaymsg -t get_tree 2>/dev/null | jq -r '
        [recurse(.nodes[]?, .floating_nodes[]?) | select(.type == "output")][0] as $out
        | [recurse(.nodes[]?, .floating_nodes[]?) | select(.app_id == "org.quillaby.Quillaby")][0]
        | "\(.shell) \(.type) \((.rect.x + .rect.width / 2 - $out.rect.width / 2) | fabs | floor) \((.rect.y + .rect.height / 2 - $out.rect.height / 2) | fabs | floor)"' 2>/dev/null
}

check_sway() {
    start_x_server "$work" 1280x800x24
    mkdir -m 700 "$work/runtime"
    chown "$user" "$work/runtime"
    printf 'xwayland disable\n' >"$work/sway.conf"
    chmod 644 "$work/sway.conf"
    as_user DISPLAY="$DISPLAY" WLR_BACKENDS=x11 WLR_RENDERER=pixman \
        sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
    sway_pid=$!
    local ipc=
    for _ in {1..300}; do
        ipc=$(find "$work/runtime" -name 'sway-ipc.*' 2>/dev/null | head -n1)
        [[ -n $ipc ]] && break
        sleep 0.1
    done
    [[ -n $ipc ]] || fail "sway did not start: $(cat "$work/sway.log")"
    local wayland
    wayland=$(find "$work/runtime" -name 'wayland-*' -type s | head -n1)
    as_user WAYLAND_DISPLAY="$(basename "$wayland")" DISPLAY="$DISPLAY" "$game" \
        >/dev/null 2>&1 &
    sway_game_pid=$!
    # sway floats the window, then centres it: what it shows once it stands
    # centred, or after 30 s.
    local expected="xdg_shell floating_con 0 0" found= tries
    for ((tries = 0; tries < 300; tries++)); do
        found=$(sway_placement "$ipc") || found=
        [[ $found == "$expected" ]] && break
        sleep 0.1
    done
    stop_tree "$sway_game_pid"
    bounded 10 as_user SWAYSOCK="$ipc" swaymsg exit >/dev/null 2>&1 || true
    stop_tree "$sway_pid"
    stop_x_session
    sway_game_pid='' sway_pid=''
    [[ $found == "$expected" ]] \
        || fail "sway: expected a native floating window centred on the output ($expected), found: $found"
    echo "sway: native, floating, centred"
}

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: needs root (weston headless, and runuser for sway)"
    exit 77
fi
check_weston
check_sway
echo "PASS"
