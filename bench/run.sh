#!/usr/bin/env bash
# Measures the game beside a bare Qt window of the title's size, and a game
# left alone beside its floor (a plain Qt program that draws the same), on a
# private Xvfb display with openbox, and prints a table of medians against
# the targets. What is measured and how: bench/README.md.
#
#   bench/run.sh [-n RUNS] [-s START_UPS]
#
# RUNS (default 7, or $BENCH_RUNS) is the number of games that must end on
# the opponent's pillow; more games are played until that many have, up to
# three times as many. START_UPS (default three times RUNS) is the number of
# start-ups of each program, taken in turns: a start-up takes a second where a
# game takes twenty, and start-up times scatter the most. Exits 0 whatever the
# measurements say, and non-zero only when the measuring itself failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../tools/lib.sh"
root=$(dirname "$here")
build=$root/build-bench
results=$build/bench-results
probe=$build/probe/probe
bare=$build/baseline/bare_window
floor=$build/baseline/floor_game
game=$build/quillaby

runs=${BENCH_RUNS:-7}
start_ups=

# Nominal seconds from the click to each banner (opponent ticks of 100 ms).
readonly pillow_nominal=13.7
readonly rival_nominal=11.8

packages=(cmake g++ make qt6-base-dev fonts-ipafont-mincho fonts-ipafont-gothic
          xvfb openbox wmctrl libx11-dev libxdamage-dev libxfixes-dev libxtst-dev)

usage() {
    echo "usage: $0 [-n RUNS] [-s START_UPS]" >&2
    exit 2
}

while getopts n:s:h option; do
    case $option in
    n) runs=$OPTARG ;;
    s) start_ups=$OPTARG ;;
    *) usage ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
start_ups=${start_ups:-$((3 * runs))}
[[ $start_ups =~ ^[1-9][0-9]*$ ]] || usage

harness_failure() {
    echo "bench: $*" >&2
    exit 1
}

# ------------------------------------------------------------ processes

x_server_pid=
wm_pid=
probe_pid=
runtime_dir=
line=

cleanup() {
    stop_process "$probe_pid"
    stop_x_session
    [ -n "$runtime_dir" ] && rm -rf "$runtime_dir"
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs one probe mode under a time limit and leaves its line in $line. The
# probe runs in the background of this very shell, so that an interrupt is
# handled at once and the clean-up knows what to stop.
run_probe() {
    local limit=$1
    shift
    timeout -k 5 "$limit" "$probe" "$@" >"$results/line" 2>>"$results/probe.log" &
    probe_pid=$!
    if ! wait "$probe_pid"; then
        probe_pid=
        harness_failure "probe $1 failed; see $results/probe.log"
    fi
    probe_pid=
    line=$(<"$results/line")
}

build_all() {
    local jobs log=$results/build.log
    jobs=$(nproc 2>/dev/null || echo 2)
    echo "Building (log: $log)"
    {
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$build" --target quillaby --parallel "$jobs" &&
        cmake -S "$here/baseline" -B "$build/baseline" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$build/baseline" --parallel "$jobs" &&
        cmake -S "$here/probe" -B "$build/probe" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$build/probe" --parallel "$jobs"
    } >"$log" 2>&1 || { tail -20 "$log" >&2; harness_failure "the build failed"; }
}

start_display() {
    start_x_server "$results"
    start_window_manager "$results" openbox
    echo "Display $DISPLAY with openbox"
}

# ------------------------------------------------------------- measuring

measure() {
    # The settled picture of each program's first window is what its timed
    # start-ups wait for; taking it is also each program's warm-up run.
    run_probe 60 calibrate --program "$bare" --size 318x239 --out "$results/bare.ppm"
    [[ $line == "colours=1 dominant=64,128,192" ]] \
        || harness_failure "the bare window does not show its plain background: $line"
    run_probe 60 calibrate --program "$game" --size 318x239 --out "$results/title.ppm"
    local colours=${line#colours=}
    colours=${colours%% *}
    [ "$colours" -gt 16 ] || harness_failure "the title shows no picture: $line"
    run_probe 60 calibrate --program "$floor" --size 318x239 --out "$results/floor.ppm"

    local i
    for i in $(seq "$start_ups"); do
        echo "Start-up $i of $start_ups"
        run_probe 60 title --program "$bare" --size 318x239 --ref "$results/bare.ppm"
        echo "program=bare $line" >>"$runs_file"
        run_probe 60 title --program "$game" --size 318x239 --ref "$results/title.ppm"
        echo "program=game $line" >>"$runs_file"
    done

    local played=0 pillow=0 shot
    while [ "$pillow" -lt "$runs" ] && [ "$played" -lt $((3 * runs)) ]; do
        played=$((played + 1))
        shot=-
        [ "$played" -eq 1 ] && shot=$results/banner.ppm
        run_probe 120 game --program "$game" --size 318x239 --ref "$results/title.ppm" --shot "$shot"
        [[ $line == *"banner=pillow"* ]] && pillow=$((pillow + 1))
        echo "Game $played: $(sed 's/.*\(banner=[a-z]*\) \(game_s=[0-9.]*\).*/\1 \2/' <<<"$line")"
        echo "program=game $line" >>"$runs_file"
        # Its floor, in turns with it.
        run_probe 120 game --program "$floor" --size 318x239 --ref "$results/floor.ppm" --shot -
        echo "program=floor ${line//kind=game/kind=floor}" >>"$runs_file"
    done
}

# ------------------------------------------------------------- reporting

# The values of KEY on the lines that carry every FIELD=VALUE given.
values() {
    local key=$1
    shift
    awk -v key="$key" -v filters="$*" '
        BEGIN { n = split(filters, want, " ") }
        {
            delete field
            for (i = 1; i <= NF; i++) { split($i, kv, "="); field[kv[1]] = kv[2] }
            for (j = 1; j <= n; j++) { split(want[j], kv, "="); if (field[kv[1]] != kv[2]) next }
            if (key in field) print field[key]
        }' "$runs_file"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) print "nan"
        else if (NR % 2) print v[(NR + 1) / 2]
        else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

maximum() {
    sort -g | awk 'END { print (NR ? $1 : "nan") }'
}

minimum() {
    sort -g | awk 'NR == 1 { print $1 } END { if (!NR) print "nan" }'
}

# The lowest and highest of KEY on the lines given, as "low–high".
spread() {
    echo "$(calc "$(values "$@" | minimum)" %.2f)–$(calc "$(values "$@" | maximum)" %.2f)"
}

count() {
    values "$@" | wc -l
}

calc() {
    awk "BEGIN { v = $1; printf \"$2\", v }"
}

verdict() {
    if awk "BEGIN { exit !($1) }"; then echo PASS; else echo FAIL; fi
}

report() {
    local bare_start game_start bare_hwm game_hwm whole_hwm cpu frozen_cpu frozen_max
    local reports changed clock clock_s rival rival_s pillow_games rival_games games
    bare_start=$(values startup_s program=bare kind=title | median)
    game_start=$(values startup_s program=game kind=title | median)
    bare_hwm=$(values title_hwm_kb program=bare kind=title | median)
    game_hwm=$(values title_hwm_kb program=game kind=title | median)
    whole_hwm=$(values game_hwm_kb kind=game | median)
    cpu=$(values game_cpu_pct kind=game | median)
    frozen_cpu=$(values freeze_cpu_s kind=game | median)
    frozen_max=$(values freeze_cpu_s kind=game | maximum)
    reports=$(values freeze_reports kind=game | maximum)
    changed=$(values freeze_changed kind=game | maximum)
    games=$(count kind kind=game)
    pillow_games=$(count kind kind=game banner=pillow)
    rival_games=$(count kind kind=game banner=rival)
    clock=$(values clock_ratio kind=game banner=pillow | median)
    clock_s=$(values game_s kind=game banner=pillow | median)
    rival=$(values clock_ratio kind=game banner=rival | median)
    rival_s=$(values game_s kind=game banner=rival | median)

    local floor_cpu play play_floor play_ratio cpu_ratio
    floor_cpu=$(values game_cpu_pct kind=floor | median)
    play=$(values play_cpu_pct kind=game | median)
    play_floor=$(values play_cpu_pct kind=floor | median)
    play_ratio=$(calc "$play / $play_floor" %.2f)
    cpu_ratio=$(calc "$cpu / $floor_cpu" %.2f)

    local start_ratio hwm_ratio whole_ratio clock_verdict=n/a rival_row
    start_ratio=$(calc "$game_start / $bare_start" %.3f)
    hwm_ratio=$(calc "$game_hwm / $bare_hwm" %.3f)
    whole_ratio=$(calc "$whole_hwm / $bare_hwm" %.3f)
    [ "$pillow_games" -gt 0 ] && clock_verdict=$(verdict "$clock >= 0.99 && $clock <= 1.01")
    rival_row="| game clock, click to 遅かった。 (s) | — | n/a | — | nominal $rival_nominal s (shown only) | — |"
    [ "$rival_games" -gt 0 ] && rival_row="| game clock, click to 遅かった。 (s) | — | $(calc "$rival_s" %.3f) | $(calc "$rival" %.4f) of nominal | nominal $rival_nominal s (shown only) | — |"

    cat <<EOF
Medians of $start_ups start-ups of each program and of $games games ($pillow_games ended by the opponent's pillow, $rival_games by the rival); Xvfb 1280x1024x24, openbox, $(nproc) cores, load average $load_before before and $(cut -d' ' -f1 /proc/loadavg) after.

| measure | bare window | game | game / bare | target | result |
| --- | --- | --- | --- | --- | --- |
| start-up to the first window painted (ms) | $(calc "$bare_start * 1000" %.1f) | $(calc "$game_start * 1000" %.1f) | $start_ratio | ≤ 1.15× | $(verdict "$start_ratio <= 1.15") |
| peak RSS, title showing (MiB) | $(calc "$bare_hwm / 1024" %.1f) | $(calc "$game_hwm / 1024" %.1f) | $hwm_ratio | ≤ 1.2× | $(verdict "$hwm_ratio <= 1.2") |
| peak RSS, whole game and 5 s after (MiB) | $(calc "$bare_hwm / 1024" %.1f) (title) | $(calc "$whole_hwm / 1024" %.1f) | $whole_ratio | ≤ 1.2× | $(verdict "$whole_ratio <= 1.2") |
| CPU over a whole game (% of one core; floor program, game, game / floor) | $(calc "$floor_cpu" %.2f) | $(calc "$cpu" %.2f) | $cpu_ratio | < 1 % | $(verdict "$cpu < 1") |
| CPU over the play of a game left alone (% of one core; floor program, game, game / floor) | $(calc "$play_floor" %.2f) ($(spread play_cpu_pct kind=floor)) | $(calc "$play" %.2f) ($(spread play_cpu_pct kind=game)) | $play_ratio | ≤ 1.0× | $(verdict "$play_ratio <= 1.0") |
| CPU over 5 s of the frozen scene (ms; worst run) | — | $(calc "$frozen_cpu * 1000" %.0f) ($(calc "$frozen_max * 1000" %.0f)) | — | ≈ 0 (shown only) | — |
| drawing on the frozen scene (Damage reports, worst run; screen changed in any run) | — | $reports; $( [ "$changed" = 0 ] && echo no || echo yes) | — | none at all | $(verdict "$reports == 0 && $changed == 0") |
| game clock, click to ゐてて。 (s) | — | $(calc "$clock_s" %.3f) | $(calc "$clock" %.4f) of nominal | $pillow_nominal s ± 1 % | $clock_verdict |
$rival_row
EOF
}

# The median of a memory figure in MiB: of the bare window's start-ups, or
# with "game" of the game's runs of that kind.
mib() {
    local filter="program=bare kind=title"
    [ "${2:-}" = game ] && filter="program=game"
    [[ $1 == title_* && ${2:-} = game ]] && filter="program=game kind=title"
    calc "$(values "$1" $filter | median) / 1024" %.1f
}

# The median time a banner came after its nominal time, in ms.
lateness() {
    [ "$(count kind kind=game banner="$1")" -gt 0 ] || { echo n/a; return; }
    echo "$(calc "($(values game_s kind=game banner="$1" | median) - $2) * 1000" %.0f) ms"
}

diagnostics() {
    local play_pixels game_s
    play_pixels=$(values play_pixels kind=game | median)
    game_s=$(values game_s kind=game | median)
    cat <<EOF

Where a game's CPU time goes (medians, from the nanosecond counters; the
first 0.5 s after the click, the play as a rate, the banner's last 0.5 s
less the play's rate):
  first 0.5 s: $(calc "$(values opening_cpu_s kind=game | median) * 1000" %.1f) ms,  play: $(calc "$(values play_cpu_pct kind=game | median)" %.2f) % of one core,  banner: $(calc "$(values banner_cpu_s kind=game | median) * 1000" %.1f) ms
Click to the play window first viewable: $(calc "$(values play_viewable_s kind=game | median) * 1000" %.1f) ms
Lateness of the banners against the nominal time: ゐてて。 $(lateness pillow "$pillow_nominal"), 遅かった。 $(lateness rival "$rival_nominal")
Drawing during a game: $(values play_reports kind=game | median) Damage reports, $(calc "$play_pixels / $game_s / 142080" %.2f) play windows' worth of pixels a second
Fastest start-up: bare $(calc "$(values startup_s program=bare kind=title | minimum) * 1000" %.1f) ms, game $(calc "$(values startup_s program=game kind=title | minimum) * 1000" %.1f) ms
Start-up, process start to the window first viewable: bare $(calc "$(values viewable_s program=bare kind=title | median) * 1000" %.1f) ms, game $(calc "$(values viewable_s program=game kind=title | median) * 1000" %.1f) ms
Resident memory (MiB) with the title showing, bare / game: anonymous $(mib title_rssanon_kb) / $(mib title_rssanon_kb game), files $(mib title_rssfile_kb) / $(mib title_rssfile_kb game), of which fonts $(mib title_font_kb) / $(mib title_font_kb game), shared $(mib title_rssshmem_kb) / $(mib title_rssshmem_kb game)
  5 s after a game: anonymous $(mib end_rssanon_kb game), files $(mib end_rssfile_kb game), of which fonts $(mib end_font_kb game), shared $(mib end_rssshmem_kb game)
Resolution (median width of the interval the moment was seen in): start-up $(calc "$(values startup_res_s kind=title | median) * 1000" %.1f) ms, banner $(calc "$(values game_res_s kind=game | median) * 1000" %.1f) ms
Raw lines: $runs_file
EOF
}

# ------------------------------------------------------------------ main

install_missing "${packages[@]}"
mkdir -p "$results"
: >"$results/probe.log"
runs_file=$results/runs.txt
: >"$runs_file"
runtime_dir=$(mktemp -d /tmp/quillaby-bench.XXXXXX)
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR=$runtime_dir
export QT_QPA_PLATFORM=xcb

load_before=$(cut -d' ' -f1 /proc/loadavg)
build_all
start_display
measure
{ report; diagnostics; } | tee "$results/table.md"
rm -f "$results/line"
if [ -x /usr/bin/convert ] && [ -f "$results/banner.ppm" ]; then
    /usr/bin/convert "$results/banner.ppm" "$results/banner.png" 2>/dev/null || true
fi
exit 0
