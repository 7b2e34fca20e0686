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
# XWayland's display number and sockets cannot meet anyone else's.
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
cleanup() {
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT
# The game runs from a copy: the unprivileged user that runs sway may not
# reach the build folder.
readonly game=$work/quillaby
cp "$built" "$game"
chmod 755 "$game"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs inside the namespace: weston with XWayland, the game with the extra
# environment given, then prints the X windows XWayland holds once the game
# shows a title on XWayland or has loaded Qt's Wayland platform (within 30 s).
weston_session() {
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
    local weston_pid=$!
    for _ in {1..300}; do [[ -S /tmp/.X11-unix/X$xwayland_number ]] && break; sleep 0.1; done
    env -u XDG_SESSION_TYPE -u XDG_CURRENT_DESKTOP -u QT_QPA_PLATFORM \
        WAYLAND_DISPLAY="$socket" DISPLAY=":$xwayland_number" "$@" /mnt/quillaby >/dev/null 2>&1 &
    local game_pid=$!
    local windows=0 tries
    for ((tries = 0; tries < 300; tries++)); do
        kill -0 "$game_pid" 2>/dev/null || { echo "game-died"; break; }
        windows=$(DISPLAY=":$xwayland_number" xwininfo -root -tree 2>/dev/null | grep -c '"Quillaby"' || true)
        ((windows == 0)) || break
        grep -q 'libqwayland' "/proc/$game_pid/maps" 2>/dev/null && break
        sleep 0.1
    done
    echo "$windows"
    kill "$game_pid" "$weston_pid" 2>/dev/null || true
    wait
}

# How many title windows XWayland shows with the environment given.
x_windows_under_weston() {
    export -f weston_session
    export game socket xwayland_number
    unshare --mount --net bash -c 'weston_session "$@"' weston_session "$@"
}

check_weston() {
    local seen
    seen=$(x_windows_under_weston)
    [[ $seen == 1 ]] || fail "weston: expected the title window on XWayland, found: $seen"
    seen=$(x_windows_under_weston QT_QPA_PLATFORM=wayland)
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
    local sway_pid=$!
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
    # sway floats the window, then centres it: what it shows once it stands
    # centred, or after 30 s.
    local expected="xdg_shell floating_con 0 0" found= tries
    for ((tries = 0; tries < 300; tries++)); do
        found=$(sway_placement "$ipc") || found=
        [[ $found == "$expected" ]] && break
        sleep 0.1
    done
    as_user SWAYSOCK="$ipc" swaymsg exit >/dev/null 2>&1 || true
    wait "$sway_pid" 2>/dev/null || true
    stop_x_session
    wait 2>/dev/null || true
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
