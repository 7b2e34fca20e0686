# Sourced by the end-to-end scripts that run the game on a private X server:
# the clock and the log, waiting on a check, the X server, the window manager
# and the game's process.
#
# The sourcing script sets, before it sources this file:
#   work        its scratch folder: the X server's, the window manager's and
#               the game's output go there; work/home is the home of the
#               last two
#   wait_s      how long `expect` waits for a check to succeed
#   poll_s      how long `expect` sleeps between two tries
#   log_prefix  (may be unset) what each log line says after its time
# and defines `fail WHAT EXPECTED [FOUND]`, which reports and exits; without
# FOUND it reports `found`, where every check here leaves what it saw.
#
# The processes started here are in xvfb_pid, wm_pid and game_pid; stopping
# them, and removing work, is the sourcing script's clean-up.

xvfb_pid=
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

alive() { [[ -n $1 && $(ps -o stat= -p "$1" 2>/dev/null) == [^Z]* ]]; }

stop() {
    alive "$1" || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Runs the check until it succeeds, for up to `wait_s` seconds. The check
# leaves what it saw in `found`.
expect() {
    local what=$1
    shift
    local deadline=$(($(now_us) + wait_s * 1000000))
    found='nothing yet'
    until "$@"; do
        (($(now_us) < deadline)) || fail "$what (waited $wait_s s)" "$what"
        sleep "$poll_s"
    done
}

require_tools_on_path() {
    local tool missing=()
    for tool; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    ((${#missing[@]} == 0)) || fail "tools missing (./dev.sh test installs them)" \
        "all of them installed" "${missing[*]}"
}

# --- the X server and the window manager -------------------------------------

# Lets Xvfb take a free display itself: it claims each number's lock before it
# makes the number's socket, so two servers starting at the same moment never
# share one (picking the number beforehand let a losing server remove the
# winner's socket).
start_x_server() {
    : >"$work/display"
    Xvfb -screen 0 1280x1024x24 -nolisten tcp -displayfd 3 \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    # Xvfb writes the display number once it accepts clients.
    while alive "$xvfb_pid" && [[ ! -s $work/display ]]; do sleep 0.05; done
    alive "$xvfb_pid" || fail "an X server" "Xvfb running" "$(sed -n '1,5p' "$work/xvfb.log")"
    export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    log "X server on $DISPLAY"
}

screen_size() { xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'; }

# Starts the window manager that the arguments run, with a home of its own
# and nothing of the caller's environment; its output goes to work/wm.log.
launch_window_manager() {
    mkdir -p "$work/home"
    env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY" HOME="$work/home" \
        "$@" >"$work/wm.log" 2>&1 &
    wm_pid=$!
}

# A window manager answers on the display; with a name, it is the one of that
# name.
wm_running() {
    found="wmctrl -m: $(wmctrl -m 2>&1 | tr '\n' ' ')"
    if [[ -n ${1:-} ]]; then
        [[ $found == *"Name: $1"* ]]
    else
        wmctrl -m >/dev/null 2>&1
    fi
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
