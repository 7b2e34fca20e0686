#!/usr/bin/env bash
# Two first runs started at once, while another apt run holds apt's locks:
# both must get their packages. By hand only, as root: it removes packages
# from the machine, so the test command never runs it.
#
#   tests/two_first_runs.sh [SECONDS]
#
# It removes one package that ./dev.sh play installs and one that only
# ./dev.sh web installs, holds the package lists' lock and dpkg's front-end
# lock for SECONDS (20 unless told) the way apt holds them (fcntl locks),
# starts both commands in a fresh clone of HEAD while they are held, and
# stops each once its install step is over: play as its build begins, web
# with --serve, which has the same install step and then finds no page to
# serve in the fresh clone. Whatever happens, the two packages are installed
# again at the end. It ends within QUILLABY_TIME_LIMIT_S seconds (2400 unless
# told: apt waits up to 900 s for a lock), and each run is stopped, with its
# whole process group, once its install step is over or 1200 s after the
# start, whichever comes first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib.sh"

hold=${1:-20}
# Leaves of the dependency tree: removing them takes nothing else away.
readonly play_package=libwayland-dev web_package=brotli
readonly apt_locks=(/var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend)

[[ $(id -u) -eq 0 ]] || die "run it as root: it removes and installs packages"
work=$(mktemp -d -t quillaby-first-runs.XXXXXX)
runs=()

# The last started first: the runs, each with its process group, the lock
# holder; then the packages put back, and the watchdog stopped.
clean_up() {
    hold_signals_during_cleanup
    local run
    for run in "${runs[@]}"; do
        stop_group "$run"
    done
    stop_process "${holder:-}"
    install_missing "$play_package" "$web_package" || true
    rm -rf "$work" || true
    stop_watchdog
}
trap clean_up EXIT
exit_on_signals
start_watchdog 2400
readonly run_limit_s=1200

# Holds every lock named, each as apt takes it, for the seconds given.
hold_locks() {
    python3 -c '
import fcntl, os, sys, time
for path in sys.argv[2:]:
    fcntl.lockf(os.open(path, os.O_RDWR | os.O_CREAT, 0o640), fcntl.LOCK_EX)
print("holding", *sys.argv[2:], flush=True)
time.sleep(float(sys.argv[1]))
' "$hold" "${apt_locks[@]}"
}

# Starts ./dev.sh with the arguments given in a process group of its own,
# its output in $work/NAME.log; its id goes into runs.
start_run() {
    local name=$1
    (cd "$work/quillaby" && exec setsid ./dev.sh "${@:2}") >"$work/$name.log" 2>&1 &
    runs+=($!)
}

# Waits until the log shows the line that follows the install step (or the
# run ends), then stops the run.
stop_after_install() {
    local name=$1 pid=$2 next=$3
    until grep -q -- "$next" "$work/$name.log" || ! alive "$pid" || ((SECONDS > run_limit_s)); do sleep 0.5; done
    stop_group "$pid"
    printf '\n--- ./dev.sh %s, up to the end of its install step\n' "$name"
    cat "$work/$name.log"
}

git clone -q "$top" "$work/quillaby"
step "Removing $play_package and $web_package"
env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout="$apt_lock_timeout" "$play_package" "$web_package" >/dev/null
step "Holding ${apt_locks[*]} for $hold s, and starting ./dev.sh play and ./dev.sh web"
hold_locks >"$work/holder.log" 2>&1 &
holder=$!
until grep -q holding "$work/holder.log"; do
    alive "$holder" || die "could not take the locks: $(cat "$work/holder.log")"
    sleep 0.1
done
SECONDS=0
start_run play play
start_run web web --serve
stop_after_install play "${runs[0]}" '^-- The CXX compiler identification'
stop_after_install web "${runs[1]}" 'is not there yet'
printf '\nBoth install steps over %s s after the start, the locks held for %s s\n' "$SECONDS" "$hold"
failed=0
for package in "$play_package" "$web_package"; do
    if package_installed "$package"; then echo "$package: installed"; else echo "$package: MISSING"; failed=1; fi
done
exit "$failed"
