#!/usr/bin/env bash
# The release commands on a small, busy machine: each run in a fresh clone
# of HEAD, pinned to two cores that two spinning processes keep busy. By hand
# only (hours, not minutes); the closing note of a change to the tests or
# the release scripts gives its results.
#
#   tests/busy_machine.sh [-n RUNS] [-c CPUS] COMMAND
#       RUNS runs in a row (5 unless told) of ./dev.sh COMMAND (test, web or
#       windows), on the cores CPUS (0,1 unless told)
#   tests/busy_machine.sh -2 [-c CPUS] COMMAND
#       two runs of it started at once, each from a fresh clone of its own
#
# Every run's output is kept in the work folder it prints, a line for each
# run gives its time and status, and the last line counts them:
# "N passed, M failed". Each run ends within an outer limit of its own. The
# clones share the caches outside the tree (the Qts that ./dev.sh windows
# and web build), as every run on one machine does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib.sh"

runs=5 cpus=0,1 together=false
while getopts n:c:2h option; do
    case $option in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    2) together=true runs=2 ;;
    *) echo "usage: $0 [-n RUNS | -2] [-c CPUS] test|web|windows" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
command=${1:-}
[[ $command == test || $command == web || $command == windows ]] \
    || { echo "usage: $0 [-n RUNS | -2] [-c CPUS] test|web|windows" >&2; exit 2; }
# A run that takes longer than this has hung: a release command takes well
# under half of it on two cores.
readonly run_limit_s=5400

work=$(mktemp -d -t quillaby-busy.XXXXXX)
spinners=() started=()

# Each run as a whole tree: the release scripts run tools such as `timeout`
# that take process groups of their own.
clean_up() {
    hold_signals_during_cleanup
    local pid
    for pid in "${started[@]}" "${spinners[@]}"; do
        stop_tree "$pid"
    done
}
trap clean_up EXIT
exit_on_signals

# Two processes that take all of the cores they are pinned to.
for _ in 1 2; do
    setsid taskset -c "$cpus" sh -c 'while :; do :; done' &
    spinners+=($!)
done

# Starts run N in a fresh clone, in a process group of its own (so that the
# clean-up stops all of it); its output goes to work/run-N.log.
start_run() {
    local n=$1 clone=$work/clone-$1
    git clone -q "$top" "$clone"
    (cd "$clone" && exec setsid timeout -k 30 "$run_limit_s" taskset -c "$cpus" ./dev.sh "$command") \
        >"$work/run-$n.log" 2>&1 &
    started+=($!)
}

passed=0 failed=0
# Waits for the run whose process is PID, and says how it went.
finish_run() {
    local n=$1 pid=$2 began=$3 status=0
    wait "$pid" || status=$?
    local took=$((SECONDS - began))
    if ((status == 0)); then
        passed=$((passed + 1))
        printf 'run %s: passed in %d min %d s\n' "$n" $((took / 60)) $((took % 60))
    else
        failed=$((failed + 1))
        printf 'run %s: FAILED (status %s) after %d min %d s; its last lines (all of it in %s):\n' \
            "$n" "$status" $((took / 60)) $((took % 60)) "$work/run-$n.log"
        tail -n 5 "$work/run-$n.log" | sed 's/^/    /'
    fi
}

echo "./dev.sh $command, $runs runs$($together && echo ' at once'), on cores $cpus beside two spinning processes; logs in $work"
if $together; then
    began=$SECONDS
    start_run 1
    start_run 2
    finish_run 1 "${started[0]}" "$began"
    finish_run 2 "${started[1]}" "$began"
else
    for ((n = 1; n <= runs; n++)); do
        began=$SECONDS
        start_run "$n"
        finish_run "$n" "${started[-1]}" "$began"
        rm -rf "$work/clone-$n"
    done
fi
echo "$passed passed, $failed failed"
((failed == 0))
