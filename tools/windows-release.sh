#!/usr/bin/env bash
# The Windows release, made on Debian: the game and its tests cross-built
# against a Qt for Windows (tools/build-qt.sh builds it from Debian's own
# qt6-base source package, once, and keeps it in a cache), the tests run
# under Wine on a private X server, and the zip and the installer tested
# under Wine and written to dist/.
#
#   tools/windows-release.sh     (run by ./dev.sh windows, which installs the
#                                 Debian packages first)
#   tools/windows-release.sh --tests-if-cached
#                                (run by ./dev.sh test: the tests under Wine
#                                 alone, when the cache has a Qt for Windows;
#                                 nothing otherwise)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

readonly toolchain=$top/cmake/mingw-w64-x86_64.cmake
readonly build=$top/build-windows
# Every step's output, kept whether it passes or fails: a failure names its
# log in its last line.
readonly logs=$build/logs
wine_settings
# The same commit makes the same game, zip and installer, wherever and
# whenever it is built.
use_commit_time

# --- steps and their logs -------------------------------------------------------------

# Runs the command of step NAME, its output on the terminal and in
# logs/NAME.log; says WHAT failed, and where its log is, if it fails.
logged() {
    local name=$1 what=$2 status=0
    shift 2
    mkdir -p "$logs"
    "$@" 2>&1 | tee "$logs/$name.log" || status=$?
    ((status == 0)) || die "$what (its log: $logs/$name.log)"
}

# Runs the command of step NAME with its output in logs/NAME.log alone, shown
# (its last lines) only if it fails.
quietly_logged() {
    local name=$1 what=$2
    shift 2
    mkdir -p "$logs"
    "$@" >"$logs/$name.log" 2>&1 \
        || { tail -n 30 "$logs/$name.log" >&2; die "$what (its log: $logs/$name.log)"; }
}

# --- the game and its tests ---------------------------------------------------------

build_game() {
    step "The game and its tests, cross-built"
    mkdir -p "$build"
    # Fresh each time: the folder may have been configured against another Qt.
    quietly_logged configure "configuring the Windows build failed" \
        cmake --fresh -S "$top" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$top/tests/wine_runner.sh"
    logged build "the Windows build failed" cmake --build "$build" --parallel "$jobs"
}

# Windows paths of the folders that hold the libraries the tests load.
wine_library_path() {
    local dir path=
    for dir in "$qt/bin" "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")" \
        "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"; do
        path+="${path:+;}Z:${dir//\//\\}"
    done
    echo "$path"
}

run_tests() (
    step "The tests, under Wine"
    # Wine writes into its programs' home folder: the build folder keeps it.
    export HOME=$build/home
    mkdir -p "$HOME"
    new_wine_prefix "$build/wine"
    # Windows of their own, with Wine's frames, as on Windows: a window that
    # the X window manager manages makes Wine wait for it on every hide.
    WINEPREFIX=$build/wine bounded "$wine_step_s" wine reg add 'HKCU\Software\Wine\X11 Driver' \
        /v Managed /d N /f >/dev/null || die "could not set up the Wine prefix for the tests"
    # The next Wine program must start a wineserver of its own, one that sees
    # the tests' X server.
    wait_for_wine "$build/wine" || die "Wine's processes in $build/wine did not end"
    # Stops, the last started first, the tests' Wine processes and the X server.
    trap 'hold_signals_during_cleanup; stop_wine "$build/wine"; stop_x_session' EXIT
    exit_on_signals
    start_x_server "$build"
    # Each test ends within its own limit (tests/wine_runner.sh); CTest's log
    # keeps every test's whole output.
    logged wine-tests "tests failed under Wine; every test's output: $build/Testing/Temporary/LastTest.log" \
        env WINEPREFIX="$build/wine" WINEPATH="$(wine_library_path)" \
        ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
)

# The banners on Windows without Japanese fonts, with the IPA fonts, and with
# the banners' own font, against the Linux build's (tests/e2e/windows_fonts.sh):
# a native build of the drawing tool gives the Linux pictures.
test_banner_faces() {
    step "The banners' faces under Wine, against the Linux build's"
    quietly_logged native-configure "configuring the native build failed" \
        cmake -S "$top" -B "$build/native" -DCMAKE_BUILD_TYPE=Release -DQUILLABY_SESSION_TESTS=OFF
    quietly_logged native-build "the native build failed" \
        cmake --build "$build/native" --parallel "$jobs" --target banner_shots
    logged banner-faces "the banners' faces failed their test under Wine" \
        env WINEPATH="$(wine_library_path)" bash "$top/tests/e2e/windows_fonts.sh" "$build/banner_shots.exe" \
        "$build/native/tests/banner_shots"
}

# The real game read through UI Automation by the project's own client
# (tests/e2e/windows_ui_automation.sh), as a screen reader on Windows reads it.
test_ui_automation() {
    step "The game read through UI Automation under Wine"
    (cd "$build" && logged ui-automation "the game failed its UI Automation test under Wine" \
        env WINEPATH="$(wine_library_path)" bash "$top/tests/e2e/windows_ui_automation.sh" \
        "$build/uia_reader.exe" "$build/quillaby.exe")
}

# --- the release files ---------------------------------------------------------------

game_version=$(project_version)
readonly game_version
readonly package=quillaby-$game_version-windows-x86_64
readonly zip=$build/packages/$package.zip
readonly setup=$build/packages/$package-setup.exe

make_packages() {
    step "The zip and the installer"
    rm -rf "$build/packages"
    (cd "$build" && quietly_logged cpack "CPack could not make the packages" cpack -B "$build/packages")
    [[ -f $zip && -f $setup ]] || die "CPack made no $package.zip and $package-setup.exe (its log: $logs/cpack.log)"
    normalize_zip "$zip"
    ls -l "$zip" "$setup"
}

# What a player finds in the unpacked folder, and nothing that is not meant
# for them.
readonly zip_contents=(
    LICENSE.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll
    libwinpthread-1.dll licenses/NOTICE.txt licenses/fonts/IPA_Font_License_v1.0.txt
    licenses/fonts/README.txt platforms/qwindows.dll quillaby.exe styles/qwindowsvistastyle.dll
)

test_zip() {
    step "The zip, unpacked and played under Wine in a fresh prefix"
    local unpacked=$build/unpacked
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    unzip -q "$zip" -d "$unpacked" || die "unzip could not unpack $zip"
    local folder=$unpacked/$package file
    for file in "${zip_contents[@]}"; do
        [[ -f $folder/$file ]] || die "the zip lacks $package/$file"
    done
    local dlls
    dlls=$(cd "$folder" && find . -name '*.dll' | sed 's|^\./||' | sort | tr '\n' ' ')
    echo "libraries: $dlls"
    # What Explorer shows of the program: a GUI program (no console window)
    # with its icon and version.
    local headers resources
    headers=$(x86_64-w64-mingw32-objdump -p "$folder/quillaby.exe")
    grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" || die "quillaby.exe is not a GUI program"
    resources=$(strings -el "$folder/quillaby.exe")
    grep -qx 'ProductVersion' <<<"$resources" && grep -qx "$game_version" <<<"$resources" \
        || die "quillaby.exe carries no version information for $game_version"
    grep -qx 'The Quillaby developers' <<<"$resources" || die "quillaby.exe names no maker"
    # From the build folder, where a failed play-through leaves its last screen.
    (cd "$build" && logged zip-play-through "the game from the unpacked zip failed its play-through under Wine" \
        env -u WINEPREFIX bash "$top/tests/e2e/play_through.sh" --wine "$folder/quillaby.exe")
}

test_installer() {
    step "The installer, silently installed, played and uninstalled under Wine"
    (cd "$build" && logged installer "the installer failed its test under Wine" \
        bash "$top/tests/e2e/windows_installer.sh" "$setup")
}

require_windows_tools() {
    require_tools cmake ninja cpack x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
        x86_64-w64-mingw32-objdump strings wine wineboot wineserver makensis unzip Xvfb
    [[ -x /usr/lib/qt6/libexec/moc ]] || die "missing: Qt's host tools (qt6-base-dev-tools; ./dev.sh windows installs them)"
}

started=$SECONDS
case "${1:-}" in
--tests-if-cached)
    if ! qt=$("$top/tools/build-qt.sh" windows --cached); then
        echo "Windows tests under Wine: skipped, the cache has no Qt for Windows;" \
            "./dev.sh windows builds one"
        exit 0
    fi
    require_windows_tools
    build_game
    run_tests
    test_banner_faces
    test_ui_automation
    ;;
'')
    require_windows_tools
    step "Qt for Windows"
    qt=$("$top/tools/build-qt.sh" windows | tail -n 1)
    echo "$qt"
    build_game
    run_tests
    test_banner_faces
    test_ui_automation
    make_packages
    test_zip
    test_installer
    step "Release files"
    publish_to_dist "$zip" "$setup"
    echo "Windows release done in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    ;;
*)
    echo "usage: $0 [--tests-if-cached]" >&2
    exit 2
    ;;
esac
