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

stop_process() {
    alive "${1:-}" || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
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
    # Xvfb writes the number once it accepts clients.
    while alive "$x_server_pid" && [[ ! -s $dir/display ]]; do sleep 0.05; done
    alive "$x_server_pid" || die "the X server did not start: $(sed -n '1,5p' "$dir/xvfb.log")"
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
    xfwm4) command=(dbus-run-session -- xfwm4 --compositor=off) ;;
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
# session bus, and the accessibility bus GTK starts on it, only when its
# children end; stopped itself, it would leave both running.
stop_x_session() {
    if alive "${wm_pid:-}"; then
        pkill -TERM -P "$wm_pid" 2>/dev/null || true
    fi
    stop_process "${wm_pid:-}"
    stop_process "${x_server_pid:-}"
}

# --- Wine --------------------------------------------------------------------------------

# For every Wine run: no prompt to install Mono or Gecko, no menu entries or
# file types written into the Unix desktop's folders, and Wine's own messages
# silenced (the program's still show).
wine_settings() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Makes a fresh Wine prefix in DIR, with no X server to talk to, and waits
# until Wine has finished setting it up; its output goes to DIR.log.
new_wine_prefix() {
    local prefix=$1
    wine_settings
    rm -rf "$prefix"
    env -u DISPLAY WINEPREFIX="$prefix" wineboot -i >"$prefix.log" 2>&1 \
        || die "could not make a Wine prefix in $prefix: $(sed -n '1,5p' "$prefix.log")"
    WINEPREFIX=$prefix wineserver -w
}
