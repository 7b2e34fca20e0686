#!/usr/bin/env bash
# Runs one test executable of the Windows build under Wine, as CTest's
# emulator for that build:
#
#   wine_runner.sh TEST.exe [ARGUMENTS...]
#
# Needs DISPLAY (an X server for Qt's Windows platform) and WINEPREFIX; finds
# the Qt and MinGW libraries through WINEPATH, which the caller sets. Every
# test runs on Qt's Windows platform, whatever platform its registration
# names. QtTest's output does not reach a pipe under Wine, so it goes to a
# file, printed once the test has ended.
set -uo pipefail

exe=${1:?usage: wine_runner.sh TEST.exe [ARGUMENTS...]}
shift
: "${DISPLAY:?an X server is needed}" "${WINEPREFIX:?a Wine prefix is needed}"

log=$(mktemp -t quillaby-wine-test.XXXXXX)
trap 'rm -f "$log"' EXIT
# Wine sees the Unix root as drive Z:.
windows_log="Z:${log//\//\\}"

source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib.sh"
exit_on_signals
wine_settings
export QT_QPA_PLATFORM=windows
# Every window being a real one, the long session's 1500 games come near
# QtTest's five minutes a test function on a busy machine; this runner's own
# limit, below CTest's for the Windows build (20 minutes), stays the one that
# counts.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1100000}
# Wine hands no variable named QT_* to a Windows program, but passes one named
# WINEQT_* under the name without its prefix: the test's own QT_SCALE_FACTOR,
# for one, must reach it.
for name in $(compgen -e); do
    [[ $name == QT_* ]] && export "WINE$name=${!name}"
done
# A test ends within its own limit, below CTest's TIMEOUT for the Windows
# build (1200 s), so that what it printed is still shown. The prefix's
# wineserver is shared by the tests that run at once and stays; the run
# that made the prefix ends it.
status=0
bounded "${QUILLABY_TIME_LIMIT_S:-1140}" wine "$exe" "$@" -o "$windows_log,txt" || status=$?
cat "$log"
exit "$status"
