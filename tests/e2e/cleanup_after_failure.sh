#!/usr/bin/env bash
# The end-to-end scripts' clean-up, on play_through.sh made to fail against
# a stand-in for the game that never shows a window. Each run below must end
# within its bound with its status and its message, and leave nothing of its
# own behind: no process of the session it ran in (its X server, its window
# manager and the stand-in among them, all seen running first) and not its
# scratch folder. Each run has a session of its own, so that what another
# test runs beside it is never looked at.
#
#   cleanup_after_failure.sh PATH/TO/window_pixels
set -euo pipefail
export LC_ALL=C.UTF-8

pixels=$(realpath "${1:?usage: cleanup_after_failure.sh PATH/TO/window_pixels}")
readonly pixels
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly here
source "$here/../../tools/lib.sh"
work=$(mktemp -d -t quillaby-cleanup.XXXXXX)
readonly work

run_sid=
cleanup() {
    hold_signals_during_cleanup
    # A run cut short by this script's own end: its session, and only it.
    [[ -z $run_sid ]] || pkill -KILL -s "$run_sid" 2>/dev/null || true
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 150

fail() {
    echo "FAIL ($1): $2" >&2
    [[ ! -s $work/run.log ]] || sed 's/^/    /' "$work/run.log" >&2
    exit 1
}

# The stand-ins note, as they start, their id, their session, the display
# and the home they were given.
stand_in() {
    local name=$1 body=$2
    cat >"$work/$name" <<EOF
#!/bin/sh
echo "\$\$ \$(ps -o sid= -p \$\$) \$DISPLAY \$HOME" >"$work/seen"
$body
EOF
    chmod +x "$work/$name"
}
stand_in shows-nothing 'exec sleep 1000'
# An ignored TERM outlives the exec: the sleep must be killed.
stand_in ignores-term "trap '' TERM; exec sleep 1000"
stand_in ends-at-once 'sleep 1; exit 3'

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# Runs play_through.sh with the stand-in, each check's wait and the time
# limit given, in a session of its own; checks how it ended and what it left.
check_run() {
    local name=$1 wait_s=$2 limit_s=$3 want_status=$4 message=$5
    # Its limit, then TERM that the stand-in may ignore for a grace, then KILL.
    local bound_ms=$(((limit_s + 2 * stop_grace_s) * 1000))
    rm -f "$work/seen" "$work/run.log"
    local started_ms status=0
    started_ms=$(now_ms)
    # From the scratch folder, where a failed run leaves its last screen.
    (cd "$work" && QUILLABY_E2E_WAIT_S=$wait_s QUILLABY_TIME_LIMIT_S=$limit_s \
        exec setsid bash "$here/play_through.sh" --pixels "$pixels" "$work/$name") >"$work/run.log" 2>&1 &
    run_sid=$!

    until [[ -s $work/seen ]] || ! alive "$run_sid"; do sleep 0.05; done
    [[ -s $work/seen ]] || fail "$name" "the stand-in never started"
    local seen_pid seen_sid seen_display seen_home
    read -r seen_pid seen_sid seen_display seen_home <"$work/seen"
    [[ $seen_sid == "$run_sid" ]] || fail "$name" "the stand-in in session $seen_sid, not the run's $run_sid"
    local running
    running=$(ps -o pid=,comm= -s "$run_sid")
    [[ $running == *Xvfb* && $running == *openbox* ]] \
        || fail "$name" "no X server and window manager seen in the run's session: $running"

    wait "$run_sid" || status=$?
    local took_ms=$(($(now_ms) - started_ms))
    ((status == want_status)) || fail "$name" "status $status, not $want_status"
    ((took_ms <= bound_ms)) || fail "$name" "ended after $took_ms ms, beyond $bound_ms ms"
    grep -qF -- "$message" "$work/run.log" || fail "$name" "no '$message' in its output"

    local left=() pid
    for pid in $({ echo "$seen_pid"; pgrep -s "$run_sid"; } | sort -u); do
        alive "$pid" && left+=("$(ps -o pid=,args= -p "$pid")")
    done
    ((${#left[@]} == 0)) || fail "$name" "left running: ${left[*]}"
    run_sid=
    [[ ! -e ${seen_home%/home} ]] || fail "$name" "left its folder ${seen_home%/home}"
    printf '%s: status %s after %d.%d s (bound %s s), on %s; nothing left\n' "$name" "$status" \
        $((took_ms / 1000)) $((took_ms % 1000 / 100)) $((bound_ms / 1000)) "$seen_display"
}

#         stand-in       wait  limit status message
check_run shows-nothing  2     30    1      "FAIL: the title window 'Quillaby' (waited 2 s)"
check_run ignores-term   2     30    1      "FAIL: the title window 'Quillaby' (waited 2 s)"
check_run ends-at-once   20    30    1      "has ended with status 3"
check_run ignores-term   60    4     143    "out of time: stopped after its limit of 4 s"
echo "passed"
