#!/usr/bin/env bash
# The banners of the Windows build under Wine on three Windows: one with the
# IPA fonts installed (the host's fonts, which Wine finds through
# fontconfig), one with no Japanese font at all (a fontconfig configuration
# that lists no font folder: every non-Japanese Windows), and one of those
# where a font is installed under the banners' own name "ＭＳ Ｐ明朝" (as on a
# Japanese Windows). Each draws the four banners (banner_shots.exe draw) and
# the pictures are compared with each other and with the Linux build's:
#
# - with no Japanese font, the banners are drawn in the carried faces, pixel
#   for pixel as the IPA fonts draw them under Wine, and at the same places
#   as the Linux build draws them (the two font engines smooth the edges
#   differently), the small line at column 40;
# - with the IPA fonts installed, those are used and the carried copies not;
# - with "ＭＳ Ｐ明朝" installed, that font draws the banners, not the copy.
#
#   windows_fonts.sh PATH/TO/banner_shots.exe PATH/TO/native/banner_shots
#
# Needs WINEPATH naming the folders of the Qt and MinGW libraries. It ends
# within QUILLABY_TIME_LIMIT_S seconds (900 unless told), and stops
# everything it started whichever way it ends.
set -euo pipefail
export LC_ALL=C.UTF-8

readonly windows_tool=${1:?usage: windows_fonts.sh BANNER_SHOTS.exe NATIVE_BANNER_SHOTS}
readonly native_tool=${2:?usage: windows_fonts.sh BANNER_SHOTS.exe NATIVE_BANNER_SHOTS}
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"
: "${WINEPATH:?WINEPATH must name the folders of the Qt and MinGW libraries}"
wine_settings

work=$(mktemp -d -t quillaby-fonts.XXXXXX)
readonly work
x_server_pid=
prefix=
# The last started first: Wine's processes in the prefix being drawn in, the
# X server; then the watchdog.
cleanup() {
    hold_signals_during_cleanup
    stop_wine "$prefix"
    stop_x_session
    rm -rf "$work" || true
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 900

log() { printf '[fonts] %s\n' "$*"; }
fail() {
    echo "FAIL: $1" >&2
    exit 1
}

# Nothing of Wine's goes into the caller's home.
export HOME=$work/home
mkdir -p "$HOME"

# A configuration with no font folder: fontconfig, and Wine through it, see
# no font of the host's.
cat >"$work/no-fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><cachedir>$work/fontconfig-cache</cachedir></fontconfig>
EOF

# Draws the banners in a fresh prefix named $1 into $work/$1; the rest of the
# arguments are variables for the whole prefix's life, then a step that sets
# the prefix up further (or nothing).
draw_in_prefix() {
    local name=$1 setup=$2
    shift 2
    prefix=$work/$name
    (
        (($# == 0)) || export "$@"
        new_wine_prefix "$prefix"
        export WINEPREFIX=$prefix
        [[ -z $setup ]] || "$setup"
        wait_for_wine "$prefix" || fail "Wine's processes in the prefix did not end ($name)"
        bounded "$wine_step_s" wine "$windows_tool" draw "Z:${work//\//\\}\\$name-shots" >"$work/$name.log" 2>&1 \
            || { cat "$work/$name.log" >&2; fail "banner_shots.exe could not draw the banners ($name)"; }
        stop_wine "$prefix"
    )
    prefix=
}

# The font installed under the banners' own name: Wine lets a name stand for
# an installed font, here the fixed-width IPA Gothic, which looks nothing like
# a mincho.
install_ms_mincho() {
    cp /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    bounded "$wine_step_s" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐ明朝' /d IPAGothic /f >/dev/null
}

# The families the banners of a run were drawn in, as "LARGE / SMALL" for each
# ending, one a line.
families() {
    local facts
    for facts in "$work/$1-shots"/*.txt; do
        printf '%s / %s\n' "$(sed -n 's/^large=//p' "$facts")" "$(sed -n 's/^small=//p' "$facts")"
    done | sort -u
}

expect_families() {
    local found
    found=$(families "$1")
    [[ $found == "$2" ]] || fail "the banners under '$1' drawn in '$2'; found: $(tr '\n' ';' <<<"$found")"
    log "$1: drawn in $2"
}

compare() {
    local mode=$1 reference=$2 folder=$3 limit=$4 what=$5
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$native_tool" "$mode" \
        "$work/$reference-shots" "$work/$folder-shots" "$limit" >"$work/compare.log" 2>/dev/null \
        || { sed 's/^/  /' "$work/compare.log" >&2; fail "$what"; }
    sed 's/^/  /' "$work/compare.log"
    log "$what"
}

require_tools wine wineboot wineserver Xvfb
[[ -f /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf ]] || fail "the IPA fonts (fonts-ipafont-gothic) are needed"

QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$native_tool" draw "$work/linux-shots" >/dev/null 2>&1 \
    || fail "the Linux build could not draw the banners"
start_x_server "$work"
export WINEQT_QPA_PLATFORM=windows

draw_in_prefix ipa-fonts ''
expect_families ipa-fonts 'IPAPMincho / IPAPGothic'
draw_in_prefix no-fonts '' FONTCONFIG_FILE="$work/no-fonts.conf"
expect_families no-fonts 'Quillaby Banner Mincho / Quillaby Banner Gothic'
draw_in_prefix ms-mincho install_ms_mincho FONTCONFIG_FILE="$work/no-fonts.conf"
expect_families ms-mincho 'ＭＳ Ｐ明朝 / Quillaby Banner Gothic'

compare compare ipa-fonts no-fonts 1 "the carried faces draw the banners pixel for pixel as the IPA fonts do"
compare compare linux no-fonts 0.85 "the carried faces draw the banners where the Linux build draws them"
compare differ no-fonts ms-mincho 0.5 "a font installed as 'ＭＳ Ｐ明朝' draws the banners, not the carried face"
log "passed"
