# Sourced by dev.sh and by every script that builds, releases, tests or
# measures the game: the steps that several of them take. It defines
# functions and sets `top`, the top of the source tree; it changes nothing
# else of the sourcing shell.
#
# Functions that start processes leave their ids in variables the caller
# stops at its own clean-up: x_server_pid and wm_pid, which stop_x_session
# stops.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# --- messages -----------------------------------------------------------------

die() {
    printf '%s: %s\n' "${0##*/}" "$*" >&2
    exit 1
}

step() { printf '\n== %s\n' "$*"; }

# --- the machine ----------------------------------------------------------------

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# How long, in seconds, an apt step waits for a lock that another apt run
# holds, such as a second ./dev.sh started while the first one installs.
readonly apt_lock_timeout=900

# Runs the apt command given, and again every few seconds while it fails on a
# lock that another apt run holds, up to apt_lock_timeout; any other failure
# ends it at once. apt 2.6 applies DPkg::Lock::Timeout to dpkg's locks but not
# to the package lists' lock, which `apt-get update` takes and gives up on at
# once. apt's messages are read in English: a held lock is the one whose
# message begins "Could not get lock" (a lock file it cannot open says
# "Could not open lock file").
apt_waiting_for_locks() {
    local output status waited=0 pause=5
    while :; do
        status=0
        output=$(LC_ALL=C "$@" 2>&1) || status=$?
        if ((status == 0)) || [[ $output != *'E: Could not get lock'* ]] || ((waited >= apt_lock_timeout)); then
            [[ -z $output ]] || printf '%s\n' "$output" >&2
            return "$status"
        fi
        ((waited % 60 != 0)) || printf 'Waiting for another apt run to finish (%s s of %s s): %s\n' \
            "$waited" "$apt_lock_timeout" "$(grep -m 1 'E: Could not get lock' <<<"$output")" >&2
        sleep "$pause"
        waited=$((waited + pause))
    done
}

# The npm packages that DIR/package-lock.json names, exactly as it names
# them, installed where they are missing or older than the lock file; WHAT
# names them in the message if npm fails. One run at a time under a lock
# on DIR: npm ci empties node_modules first, which would take the packages
# from under another run that starts at the same time on a fresh tree.
npm_packages() {
    local dir=$1 what=$2
    (
        exec 9<"$dir"
        flock 9
        if [[ ! -f $dir/node_modules/.package-lock.json ||
              $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]]; then
            cd "$dir" && npm ci --no-audit --no-fund --loglevel=error
        fi
    ) || die "npm could not install $what ($dir/package-lock.json)"
}

# Installs, with apt, the Debian packages named that are not installed yet.
install_missing() {
    local package missing=()
    for package; do
        package_installed "$package" || missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0
    echo "Installing: ${missing[*]}"
    apt_waiting_for_locks as_root apt-get update -qq
    # The install waits for dpkg's locks itself; the retry covers the
    # download cache's, which another run's download holds.
    apt_waiting_for_locks as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq -o DPkg::Lock::Timeout="$apt_lock_timeout" "${missing[@]}"
}

require_tools() {
    local tool missing=()
    for tool; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    ((${#missing[@]} == 0)) || die "missing: ${missing[*]} (./dev.sh installs them)"
}

jobs=$(nproc 2>/dev/null || echo 2)

# The Debian releases the package is built and tested for (./dev.sh package
# --release), by code name.
readonly debian_releases=(bookworm trixie)

# The code name of the Debian release this machine runs (bookworm, trixie).
debian_release() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# The archive that this machine's apt takes the suite given (its release by
# default) from: the first one its source lists name for it. Clean roots of
# any release are made from the one of its release.
debian_archive() {
    local suite=${1:-$(debian_release)}
    # Every list read to its end, and a missing one passed over: the status
    # is the search's, under pipefail too.
    {
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true
        echo
        sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) \([^ ]*\) .*/URIs: \2\nSuites: \3\n/p' \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    } | awk -v suite="$suite" '
        function found() { return uri != "" && suites }
        done { next }
        /^$/ { if (found()) done = 1; else { uri = ""; suites = 0 }; next }
        /^URIs:/ { uri = $2 }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) suites = 1 }
        END { if (found()) print uri }'
}

# --- the source -----------------------------------------------------------------

# The VERSION in project() of the CMakeLists.txt given (the top one by default).
project_version() {
    sed -n '/^project(quillaby/,/)/s/^ *VERSION \([0-9.]*\)$/\1/p' "${1:-$top/CMakeLists.txt}" | head -n 1
}

# Seconds since 1970 of the commit checked out: every time stamp that goes
# into a release file, so that the same commit builds the same files.
commit_time() {
    git -C "$top" log -1 --format=%ct 2>/dev/null || die "not a git checkout: a release is built from a commit"
}

# Exports the commit's time as SOURCE_DATE_EPOCH, the one time that the tools
# of a release build write when they would write the current one: rcc, the
# MinGW linker and strip (the PE time stamp), dpkg and debhelper. Build times
# stay out of release files.
use_commit_time() {
    SOURCE_DATE_EPOCH=$(commit_time)
    export SOURCE_DATE_EPOCH
}

# --- emscripten -------------------------------------------------------------------

# Qt's CMake files for WebAssembly look for an emsdk: a folder (EMSDK) with a
# .emscripten file and an emscripten in it. Makes one in DIR whose emscripten
# is Debian's, and lets emcc find Debian's node modules, which a node of
# another origin does not search.
emsdk_shim() {
    local into=$1
    mkdir -p "$into/upstream/emscripten"
    ln -sfn /usr/bin/emcc "$into/upstream/emscripten/emcc"
    ln -sfn /usr/bin/em++ "$into/upstream/emscripten/em++"
    echo "EMSCRIPTEN_ROOT = 'upstream/emscripten'" >"$into/.emscripten"
    export EMSDK=$into
    export NODE_PATH=/usr/share/nodejs
}

# --- release files ----------------------------------------------------------------

readonly dist=$top/dist

# Makes a zip file the same wherever and whenever the same files are packed:
# members in the order of their names, each with the commit's time, normalized
# permissions and no owners (Debian's strip-nondeterminism).
normalize_zip() {
    strip-nondeterminism --type zip --timestamp "$(commit_time)" "$1" >/dev/null \
        || die "strip-nondeterminism could not normalize $1"
}

# Moves the files given into dist/, each by a rename from a copy beside it, so
# that dist/ never holds half a file, and writes their lines into
# dist/SHA256SUMS (a line for every release file there, sorted by name).
publish_to_dist() {
    mkdir -p "$dist"
    local incoming file name
    incoming=$(mktemp -d "$dist/.incoming.XXXXXX")
    for file; do
        cp "$file" "$incoming/"
    done
    for file; do
        name=${file##*/}
        mv -f "$incoming/$name" "$dist/$name"
    done
    {
        for file; do
            name=${file##*/}
            (cd "$dist" && sha256sum "$name")
        done
        [[ ! -f $dist/SHA256SUMS ]] \
            || awk -v names="${*##*/}" 'BEGIN { split(names, n, " "); for (i in n) renewed[n[i]] = 1 }
                                         !($2 in renewed)' "$dist/SHA256SUMS"
    } | sort -k 2 >"$incoming/SHA256SUMS"
    mv -f "$incoming/SHA256SUMS" "$dist/SHA256SUMS"
    rmdir "$incoming"
    for file; do
        ls -l "$dist/${file##*/}"
    done
}

# --- processes ---------------------------------------------------------------------

alive() { [[ -n $1 && $(ps -o stat= -p "$1" 2>/dev/null) == [^Z]* ]]; }

# How long stop_process lets a process end on TERM before it sends KILL.
readonly stop_grace_s=5

# Stops the processes given (empty arguments are skipped): TERM to each, up
# to stop_grace_s seconds for them to end, then KILL to those still running,
# and up to as long again for those to go; then reaps those that are
# children of this shell. The ending is watched with `alive`, since `wait`
# blocks on a child that ignores TERM and knows nothing of a process that is
# not its child. Never fails, so that a clean-up goes on to its next step.
stop_process() {
    local pid pids=()
    for pid; do
        [[ -n $pid ]] && pids+=("$pid")
    done
    ((${#pids[@]} > 0)) || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    if ! ended_within_grace "${pids[@]}"; then
        kill -KILL "${pids[@]}" 2>/dev/null || true
        ended_within_grace "${pids[@]}" || true
    fi
    for pid in "${pids[@]}"; do
        alive "$pid" || wait "$pid" 2>/dev/null || true
    done
    return 0
}

any_alive() {
    local pid
    for pid; do
        alive "$pid" && return 0
    done
    return 1
}

# Every process given has ended within stop_grace_s seconds.
ended_within_grace() {
    local deadline=$((${EPOCHREALTIME/./} + stop_grace_s * 1000000))
    while any_alive "$@"; do
        ((${EPOCHREALTIME/./} < deadline)) || return 1
        sleep 0.05
    done
}

# Every process below the one given, its children's children too, the
# deepest last.
descendants() {
    local child
    for child in $(pgrep -P "$1" 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}

# Stops the process given and every process below it, found before any is
# stopped, one at a time from the deepest up: each ends while its parent is
# there to reap it, and a parent that would wait for its children before it
# ends (runuser, dbus-run-session) finds them gone.
stop_tree() {
    [[ -n ${1:-} ]] || return 0
    local below pid
    below=$(descendants "$1" | tac)
    for pid in $below "$1"; do
        stop_process "$pid"
    done
}

# Stops every process of the process group given, which a command started
# with setsid leads: TERM to the group, up to stop_grace_s seconds for its
# processes to end, then KILL to the group; reaps its leader if it is a child
# of this shell.
stop_group() {
    [[ -n ${1:-} ]] || return 0
    kill -TERM -- "-$1" 2>/dev/null || true
    # shellcheck disable=SC2046 # one id a word
    if ! ended_within_grace $(pgrep -g "$1"); then
        kill -KILL -- "-$1" 2>/dev/null || true
        ended_within_grace $(pgrep -g "$1") || true
    fi
    alive "$1" || wait "$1" 2>/dev/null || true
}

# Ends the calling shell with 128 plus the signal's number on TERM, INT and
# HUP, so that every signal that stops a script runs its EXIT trap, its one
# clean-up.
exit_on_signals() {
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# For the first line of a clean-up: a TERM that comes while it runs (a time
# limit's, a second Ctrl-C) must not cut it short. A trap that does nothing,
# not an ignored signal, which the clean-up's own commands would inherit.
hold_signals_during_cleanup() { trap : HUP INT TERM; }

# Gives the calling script a time limit of its own: once it has run SECONDS
# (or QUILLABY_TIME_LIMIT_S, when set: CTest sets it below the test's
# TIMEOUT, and it is taken from the environment here so that the scripts
# this one runs keep limits of their own), a watchdog says so and sends it
# TERM, which exit_on_signals turns into its clean-up. A command that the script runs in the foreground holds that back
# until it ends; if the script is still running stop_grace_s seconds later,
# the watchdog sends TERM to everything the script has started too, which
# lets the clean-up run. The watchdog is a process of the script's, in
# watchdog_pid: its clean-up stops it last of all (stop_watchdog).
start_watchdog() {
    local seconds=${QUILLABY_TIME_LIMIT_S:-$1} script=$$
    unset QUILLABY_TIME_LIMIT_S
    (
        # Its own children, the sleep among them however early TERM comes.
        trap 'pkill -TERM -P "$BASHPID" 2>/dev/null; exit 0' TERM
        sleep "$seconds" &
        sleeper=$!
        wait "$sleeper" || exit 0
        printf '%s: out of time: stopped after its limit of %s s\n' "${0##*/}" "$seconds" >&2
        kill -TERM "$script" 2>/dev/null || exit 0
        sleep "$stop_grace_s" &
        sleeper=$!
        wait "$sleeper" || exit 0
        alive "$script" || exit 0
        printf '%s: still running %s s after TERM: stopping what it started\n' "${0##*/}" "$stop_grace_s" >&2
        # shellcheck disable=SC2046 # one id a word
        kill -TERM $(descendants "$script" | grep -vx -e "$BASHPID" -e "$sleeper") 2>/dev/null || true
    ) &
    watchdog_pid=$!
}

stop_watchdog() {
    stop_process "${watchdog_pid:-}"
    watchdog_pid=
}

# For a failed run's clean-up: copies the logs and outputs that WORK holds
# (*.log, *.out, *.err) into KEPT, emptied first so that it holds one run's,
# and says where they are. Never fails, so that the clean-up goes on.
keep_failed_logs() {
    local work=$1 kept=$2
    rm -rf "$kept" && mkdir -p "$kept" || return 0
    cp "$work"/*.log "$work"/*.out "$work"/*.err "$kept"/ 2>/dev/null || true
    echo "  logs: $kept" >&2
}

# Runs the command given for at most SECONDS: TERM then, and KILL
# stop_grace_s seconds later. Says so when the time ran out (status 124, or
# 137 after KILL). In the foreground, so that a Ctrl-C still reaches it.
bounded() {
    local seconds=$1 status=0
    shift
    timeout --foreground -k "$stop_grace_s" "$seconds" "$@" || status=$?
    ((status != 124 && status != 137)) \
        || printf '%s: %s did not end within %s s\n' "${0##*/}" "${1##*/}" "$seconds" >&2
    return "$status"
}

# --- an X session ---------------------------------------------------------------------

# Starts a private X server (Xvfb, 1280x1024 unless told) and exports DISPLAY.
# The server takes a free display number itself (-displayfd): it claims the
# number's lock before it makes its socket, so two servers starting at the
# same moment never share one. Its output goes to DIR/xvfb.log.
start_x_server() {
    local dir=$1 screen=${2:-1280x1024x24}
    : >"$dir/display"
    Xvfb -screen 0 "$screen" -nolisten tcp -displayfd 3 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    x_server_pid=$!
    # Xvfb writes the number once it accepts clients, within a second; it is
    # given a minute.
    local tries
    for ((tries = 0; tries < 1200; tries++)); do
        alive "$x_server_pid" && [[ ! -s $dir/display ]] || break
        sleep 0.05
    done
    [[ -s $dir/display ]] || die "the X server did not start: $(sed -n '1,5p' "$dir/xvfb.log")"
    export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
}

# Starts a window manager on DISPLAY (openbox or xfwm4) with a home of its
# own (DIR/home) and nothing of the caller's environment, and waits until it
# answers; its output goes to DIR/wm.log.
start_window_manager() {
    local dir=$1 name=$2 command
    case $name in
    openbox) command=(openbox --sm-disable) ;;
    # xfwm4 reads its settings through xfconf, on a session bus of its own.
    # Without NO_AT_BRIDGE its GTK has the bus start the accessibility bus,
    # whose processes leave the window manager's tree and end only some time
    # after the session bus.
    xfwm4) command=(dbus-run-session -- env NO_AT_BRIDGE=1 xfwm4 --compositor=off) ;;
    *) die "no such window manager here: $name" ;;
    esac
    mkdir -p "$dir/home"
    env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY" HOME="$dir/home" \
        "${command[@]}" >"$dir/wm.log" 2>&1 &
    wm_pid=$!
    local tries
    for ((tries = 0; tries < 600; tries++)); do
        window_manager_named "$name" && return 0
        alive "$wm_pid" || break
        sleep 0.05
    done
    die "the window manager $name did not start: $(sed -n '1,5p' "$dir/wm.log")"
}

# A window manager answers on DISPLAY, and it is the one named (openbox or
# xfwm4), if a name is given.
window_manager_named() {
    local answer
    answer=$(wmctrl -m 2>/dev/null) || return 1
    case ${1:-} in
    '') ;;
    openbox) [[ $answer == *'Name: Openbox'* ]] ;;
    xfwm4) [[ $answer == *'Name: Xfwm4'* ]] ;;
    esac
}

# Stops what start_window_manager and start_x_server started, the window
# manager first so that it never sees its server go. The window manager's
# children go before it: xfwm4 runs under dbus-run-session, which ends its
# session bus only when its children end; stopped itself, it would leave
# both running.
stop_x_session() {
    stop_tree "${wm_pid:-}"
    stop_process "${x_server_pid:-}"
    wm_pid='' x_server_pid=''
}

# --- Wine --------------------------------------------------------------------------------

# For every Wine run: no prompt to install Mono or Gecko, no menu entries or
# file types written into the Unix desktop's folders, and Wine's own messages
# silenced (the program's still show).
wine_settings() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# How long one Wine step may take on a busy machine: a prefix made, an
# installer run, a prefix's processes awaited. Several times what they take
# (wineboot about 20 s with two busy cores).
readonly wine_step_s=300

# Makes a fresh Wine prefix in DIR, with no X server to talk to, and waits
# until Wine has finished setting it up; its output goes to DIR.log.
new_wine_prefix() {
    local prefix=$1
    wine_settings
    rm -rf "$prefix"
    bounded "$wine_step_s" env -u DISPLAY WINEPREFIX="$prefix" wineboot -i >"$prefix.log" 2>&1 \
        || die "could not make a Wine prefix in $prefix: $(sed -n '1,5p' "$prefix.log") (its log: $prefix.log)"
    wait_for_wine "$prefix" || die "Wine did not finish setting up the prefix $prefix"
}

# Waits until every process of the Wine prefix DIR has ended and its
# wineserver with them, which writes the registry to its files.
wait_for_wine() { WINEPREFIX=$1 bounded "$wine_step_s" wineserver -w; }

# Ends every process of the Wine prefix DIR and its wineserver, if one runs;
# never fails, for a clean-up.
stop_wine() {
    [[ -n ${1:-} && -d $1 ]] || return 0
    WINEPREFIX=$1 bounded 30 wineserver -k 2>/dev/null || true
}

# --- the web release's benchmarks ----------------------------------------------

# Unpacks the web release's zip in build-web/ (tools/web-release.sh makes it)
# afresh into build-web/INTO and prints the page's folder.
unpacked_web_release() {
    local into=$top/build-web/$1 zip
    zip=$(ls "$top"/build-web/quillaby-*-web.zip 2>/dev/null | head -n 1)
    [[ -n $zip ]] || die "no web release in build-web/ yet; ./dev.sh web makes it"
    rm -rf "$into"
    mkdir -p "$into"
    unzip -q "$zip" -d "$into" || die "unzip could not unpack $zip"
    ls -d "$into"/quillaby-*-web
}
