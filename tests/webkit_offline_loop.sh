#!/usr/bin/env bash
# The offline reload of tests/web/offline.test.mjs ("with the server stopped,
# a reload plays") in WebKit, run again and again against one page's folder,
# to catch a fault that shows once in tens of runs with its evidence. By
# hand only, as tests/busy_machine.sh is.
#
#   tests/webkit_offline_loop.sh [-n RUNS] [-j AT_ONCE] [-c CPUS] [-m MINUTES]
#                                [-p FOLDER] [-a] [-k] [-e ENGINE]
#       RUNS runs (100 unless told), AT_ONCE of them at a time (1), each a
#       test file of its own with a WebKit session, a display and servers of
#       its own; with -c, the runs and two spinning processes pinned to the
#       cores CPUS (a small, busy machine); no run starts after MINUTES (60);
#       the page's folder FOLDER (the one tools/web-release.sh last laid out
#       in build-web/page unless told); -a: every test of the file, not only
#       the offline reload; -k: a copy of the page whose head keeps its
#       console, its errors and the stacks of WebAssembly traps
#       (tests/web/fixtures/keep-console.js), its service worker written
#       anew for it; -e: another engine (chromium, firefox)
#
# A line for each run gives its time and status, the last line counts them:
# "N passed, M failed". A passed run's folder is deleted; a failed run's is
# kept in the work folder printed first: the TAP output (tests.tap), the
# engine's output (webkit.log) and the last screenshot before the failure
# (failed-*.png) with the page's state, its failed panel's reason and what
# it kept of its console (failed-*.txt: WebKitWebDriver gives no console,
# and MiniBrowser under automation writes none to its output, so only -k's
# copy keeps one there). Each run ends within a limit of its own; the whole
# loop stops what it started on every way out (runs cut short by a stop are
# reported as failed).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib.sh"

usage() {
    echo "usage: $0 [-n RUNS] [-j AT_ONCE] [-c CPUS] [-m MINUTES] [-p FOLDER] [-a] [-k] [-e ENGINE]" >&2
    exit 2
}

runs=100 at_once=1 cpus='' minutes=60 folder='' pattern='with the server stopped' engine=webkit keep_console=false
while getopts n:j:c:m:p:ake:h option; do
    case $option in
    n) runs=$OPTARG ;;
    j) at_once=$OPTARG ;;
    c) cpus=$OPTARG ;;
    m) minutes=$OPTARG ;;
    p) folder=$OPTARG ;;
    a) pattern= ;;
    k) keep_console=true ;;
    e) engine=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
(($# == 0)) || usage
[[ $runs =~ ^[1-9][0-9]*$ && $at_once =~ ^[1-9][0-9]*$ && $minutes =~ ^[1-9][0-9]*$ ]] || usage
if [[ -z $folder ]]; then
    folder=$top/build-web/page/quillaby-$(project_version)-web
fi
folder=$(cd "$folder" 2>/dev/null && pwd) || die "no page's folder at $folder (tools/web-release.sh --tests-if-cached lays it out)"
[[ -f $folder/service-worker.js ]] || die "$folder holds no page (no service-worker.js)"
[[ -d $top/tests/web/node_modules ]] || die "tests/web has no node_modules (cd tests/web && npm ci)"
require_tools node timeout Xvfb WebKitWebDriver

# A run that takes longer than this has hung: the offline reload takes
# about 20 s alone, a few times that on two busy cores.
readonly run_limit_s=600

work=$(mktemp -d -t quillaby-offline-loop.XXXXXX)
slots=() spinners=()

clean_up() {
    hold_signals_during_cleanup
    local pid
    for pid in "${slots[@]}" "${spinners[@]}"; do
        stop_tree "$pid"
    done
    stop_watchdog
}
trap clean_up EXIT
exit_on_signals
# Past the last start, the runs under way end within their own limit.
start_watchdog $((minutes * 60 + run_limit_s + 60))

if $keep_console; then
    copy=$work/page/${folder##*/}
    mkdir -p "$work/page"
    cp -r "$folder" "$copy"
    node -e '
        const fs = require("fs");
        const [index, script] = process.argv.slice(1);
        const html = fs.readFileSync(index, "utf8");
        if (!html.includes("<head>"))
            throw new Error(`${index} has no <head>`);
        fs.writeFileSync(index, html.replace("<head>", `<head>\n<script>\n${fs.readFileSync(script, "utf8")}</script>`));
    ' "$copy/index.html" "$top/tests/web/fixtures/keep-console.js"
    node "$top/web/release-key.mjs" "$copy" >/dev/null
    folder=$copy
fi

pinned=()
if [[ -n $cpus ]]; then
    pinned=(taskset -c "$cpus")
    for _ in 1 2; do
        setsid taskset -c "$cpus" sh -c 'while :; do :; done' &
        spinners+=($!)
    done
fi

# Runs the test file once as run N, in a process group of its own, and
# appends "passed N" or "failed N" to the results.
run_once() {
    local n=$1 logs=$work/run-$1 began=$SECONDS status=0
    mkdir -p "$logs"
    QUILLABY_WEB_PAGE=$folder QUILLABY_WEB_ENGINE=$engine QUILLABY_WEB_LOGS=$logs \
        setsid -w timeout -k 20 "$run_limit_s" "${pinned[@]}" node --test --test-reporter=tap \
            --test-force-exit ${pattern:+"--test-name-pattern=$pattern"} \
            "$top/tests/web/offline.test.mjs" >"$logs/tests.tap" 2>&1 </dev/null || status=$?
    local took=$((SECONDS - began))
    if ((status == 0)); then
        rm -rf "$logs"
        echo "passed $n" >>"$work/results"
        printf 'run %s: passed in %d s\n' "$n" "$took"
    else
        echo "failed $n" >>"$work/results"
        printf 'run %s: FAILED (status %s) after %d s; kept in %s:\n' "$n" "$status" "$took" "$logs"
        grep -E '^not ok|^ +(error|failureType):|Error' "$logs/tests.tap" | head -n 8 | sed 's/^/    /'
        grep -h -E 'CRASHED|"reason"|wasm trap' "$logs"/*.log "$logs"/*.txt 2>/dev/null | head -n 8 | sed 's/^/    /'
    fi
}

# Slot S of AT_ONCE takes the runs S, S + AT_ONCE, … while time is left.
deadline=$((SECONDS + minutes * 60))
run_slot() {
    local n
    for ((n = $1; n <= runs; n += at_once)); do
        ((SECONDS < deadline)) || break
        run_once "$n"
    done
}

echo "offline.test.mjs${pattern:+ ($pattern)} in $engine, $runs runs, $at_once at a time$([[ -n $cpus ]] && echo ", on cores $cpus beside two spinning processes"), against $folder; logs in $work"
for ((s = 1; s <= at_once; s++)); do
    run_slot "$s" &
    slots+=($!)
done
for pid in "${slots[@]}"; do
    wait "$pid" || true
done
slots=()
passed=$(grep -c '^passed' "$work/results" 2>/dev/null || true)
failed=$(grep -c '^failed' "$work/results" 2>/dev/null || true)
echo "${passed:-0} passed, ${failed:-0} failed"
((${failed:-0} == 0))
