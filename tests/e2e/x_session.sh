# Sourced by the end-to-end scripts that run the game on a private X server:
# the clock and the log, waiting on a check, the X server and the window
# manager (started as tools/lib.sh starts them for every script), and the
# game's process.
#
# The sourcing script sets, before it sources this file:
#   work        its scratch folder: the X server's, the window manager's and
#               the game's output go there; work/home is the home of the
#               last two
#   wait_s      how long `expect` waits for a check to succeed
#               (`expect_within` takes another bound)
#   poll_s      how long `expect` sleeps between two tries
#   log_prefix  (may be unset) what each log line says after its time
# and defines `fail WHAT EXPECTED [FOUND]`, which reports and exits; without
# FOUND it reports `found`, where every check here leaves what it saw.
#
# The processes started here are in x_server_pid, wm_pid and game_pid;
# stopping them (stop_process for the game, stop_x_session for the rest), and
# removing work, is the sourcing script's clean-up, its EXIT trap. The
# sourcing script calls `start_watchdog SECONDS` for its own time limit.

source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"

x_server_pid=
wm_pid=
game_pid=
found=

# --- time, the log, processes ----------------------------------------------------

now_us() { echo "${EPOCHREALTIME/./}"; }

readonly started_us=$(now_us)

log() {
    local tenths=$((($(now_us) - started_us) / 100000))
    printf '[%4d.%d s] %s%s\n' $((tenths / 10)) $((tenths % 10)) "${log_prefix:-}" "$*"
}

# Runs the check until it succeeds, for up to `wait_s` seconds. The check
# leaves what it saw in `found`. Once the game has ended, nothing but its end
# can come: every other check fails then at once.
expect() { expect_within "$wait_s" "$@"; }

expect_within() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$(($(now_us) + seconds * 1000000))
    found='nothing yet'
    until "$@"; do
        (($(now_us) < deadline)) || fail "$what (waited $seconds s)" "$what"
        [[ -z $game_pid || $1 == game_ended ]] || alive "$game_pid" \
            || fail "$what (the game ended first)" "$what"
        sleep "$poll_s"
    done
}

# --- the X server and the window manager -------------------------------------

start_x_session() {
    start_x_server "$work"
    log "X server on $DISPLAY"
    [[ ${1:-none} == none ]] && return
    start_window_manager "$work" "$1"
    log "window manager $1 running"
}

screen_size() { xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'; }

# The window given (decimal or 0x…) has the keyboard focus.
has_focus() {
    local focused
    focused=$(xdotool getwindowfocus 2>/dev/null || true)
    found="focus on window ${focused:-none}, the window wanted is $1"
    [[ -n $focused ]] && ((focused == $1))
}

# As a player closes a window without the mouse: the window manager's key,
# Alt+F4, once the window has the keyboard focus.
close_by_key() {
    expect "window $1 to have the keyboard focus" has_focus "$1"
    xdotool key alt+F4
}

# --- the game process -------------------------------------------------------------

# Starts the game that the arguments run (settings of its own first, then the
# command). Each run gets a fresh runtime folder (mktemp makes it 0700) and
# nothing of the caller's environment but the sanitizers' settings.
launch_game() {
    local runtime
    runtime=$(mktemp -d "$work/runtime.XXXXXX")
    mkdir -p "$work/home"
    local sanitizers=() name
    for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
        [[ -n ${!name:-} ]] && sanitizers+=("$name=${!name}")
    done
    env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY" \
        HOME="$work/home" XDG_RUNTIME_DIR="$runtime" "${sanitizers[@]}" \
        "$@" >"$work/game.out" 2>"$work/game.err" &
    game_pid=$!
    log "game started"
}

game_ended() {
    found="process $game_pid still running"
    ! alive "$game_pid"
}

# The game must end with status 0 and nothing on its stderr.
expect_clean_exit() {
    expect "the game to end" game_ended
    local status=0
    wait "$game_pid" || status=$?
    game_pid=
    ((status == 0)) || fail "the game's exit status" 0 "$status"
    [[ ! -s $work/game.err ]] || fail "the game's stderr" "nothing" "$(wc -c <"$work/game.err") bytes"
}
