#!/usr/bin/env bash
# The web release, made on Debian: the game built for WebAssembly against a Qt
# for WebAssembly (tools/build-qt.sh builds it from Debian's own qt6-base
# source package, once, and keeps it in a cache), laid out as a page's folder,
# played end to end in Debian's chromium, firefox-esr and WebKitGTK, tried
# offline and across a new release in each, and packed as a zip in dist/.
#
#   tools/web-release.sh           (run by ./dev.sh web, which installs the
#                                   Debian packages first)
#   tools/web-release.sh --tests-if-cached
#                                  (run by ./dev.sh test: the page built and
#                                   played, when the cache has a Qt for
#                                   WebAssembly; nothing otherwise)
#   tools/web-release.sh --serve   (run by ./dev.sh web --serve: the zip in
#                                   dist/, unpacked and served on 127.0.0.1
#                                   as a static host serves it: gzip by the
#                                   browser's Accept-Encoding, a cache
#                                   lifetime)
#   tools/web-release.sh --measure (the numbers in the README: download,
#                                   page open to title, CPU, game clock)
#
# QUILLABY_WEB_QT=DIR builds against the Qt for WebAssembly installed in DIR
# (your own build of the same Qt version, say) instead of the cached one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

readonly build=$top/build-web
readonly driver=$top/tests/web
readonly emscripten_toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
game_version=$(project_version)
readonly game_version
readonly package=quillaby-$game_version-web
readonly zip=$build/$package.zip
readonly page=$build/page/$package

# --- the game -------------------------------------------------------------------------

find_qt() {
    if [[ -n ${QUILLABY_WEB_QT:-} ]]; then
        qt=$QUILLABY_WEB_QT
        [[ -f $qt/lib/cmake/Qt6/qt.toolchain.cmake ]] || die "QUILLABY_WEB_QT=$qt holds no Qt"
    elif [[ ${1:-} == --cached ]]; then
        qt=$("$top/tools/build-qt.sh" wasm --cached) || return 1
    else
        step "Qt for WebAssembly"
        qt=$("$top/tools/build-qt.sh" wasm | tail -n 1)
    fi
    echo "Qt for WebAssembly: $qt"
}

# The Closure Compiler that the link minifies the JavaScript with, from npm,
# exactly as the lock file names it (cmake/WebPage.cmake).
closure_compiler() {
    npm_packages "$top/tools/closure" "the Closure Compiler"
}

build_game() {
    step "The game for WebAssembly"
    mkdir -p "$build"
    emsdk_shim "$build/emsdk"
    closure_compiler
    # Every time stamp that gets into the page's files is the commit's. rcc
    # writes it into the resources, which are therefore made anew: a build
    # folder may hold them from another commit.
    use_commit_time
    rm -rf "$build/.rcc"
    # Fresh each time: the folder may have been configured against another Qt.
    cmake --fresh -S "$top" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$emscripten_toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$top=quillaby" >"$build/configure.log" 2>&1 \
        || { cat "$build/configure.log" >&2; die "configuring the web build failed"; }
    cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 \
        || { tail -n 40 "$build/build.log" >&2; die "the web build failed (see $build/build.log)"; }
    ls -l "$build/quillaby.js" "$build/quillaby.wasm"
}

# What a player's browser loads (the service worker keeps all of it for
# playing offline), and the licences beside it.
readonly page_contents=(
    index.html page.js qtloader.js quillaby.js quillaby.wasm icon.png
    icon-192.png icon-512.png manifest.webmanifest service-worker.js LICENSE.txt
    licenses/NOTICE.txt licenses/qt/LGPL-3.0-only.txt licenses/fonts/IPA_Font_License_v1.0.txt
    licenses/fonts/Vera-copyright.txt
)

make_page() {
    step "The page's folder"
    rm -rf "$build/page"
    cmake --install "$build" --prefix "$page" >"$build/install.log" 2>&1 \
        || { cat "$build/install.log" >&2; die "could not lay out the page's folder"; }
    local file
    for file in "${page_contents[@]}"; do
        [[ -f $page/$file ]] || die "the page's folder lacks $file"
    done
}

make_zip() {
    step "The zip"
    rm -f "$zip"
    (cd "$build/page" && zip -q -r -X "$zip" "$package") || die "zip could not pack $page"
    normalize_zip "$zip"
    ls -l "$zip"
}

# --- trying it in a browser ---------------------------------------------------------------

# The test driver's packages from npm, exactly as the lock file names them.
driver_packages() {
    npm_packages "$driver" "the test driver's packages"
}

# Unpacks ZIP into the folder INTO, made afresh, and prints the page's folder.
unpacked_zip() {
    local from=$1 into=$2
    rm -rf "$into"
    mkdir -p "$into"
    unzip -q "$from" -d "$into" || die "unzip could not unpack $from"
    echo "$into/$package"
}

# The engines the page is played in; the tests start what each needs (an
# X display for firefox-esr and WebKit).
readonly engines=(chromium firefox webkit)

# How long one test file may take (each test has a limit of its own, in
# tests/web/screen.mjs): a few times its usual length on two busy cores, so
# that a stuck file fails by name (node's --test-timeout, a minute sooner)
# and, whatever its tests leave running, cannot hold up the run.
readonly file_limit_s=1200

# Runs the test file FILE of tests/web against the page's folder FOLDER in
# ENGINE, with its log, the engines' own output and a failed test's last
# screenshot kept in a folder of its own under the build folder, named in
# the last line when it fails.
# `timeout` runs the tests in a process group of its own, which the script's
# clean-up stops should the script itself be stopped first.
web_test() {
    local folder=$1 engine=$2 file=$3 what=$4
    local logs=$build/test-logs/$engine-${file%.test.mjs} status=0
    rm -rf "$logs"
    mkdir -p "$logs"
    QUILLABY_WEB_PAGE=$folder QUILLABY_WEB_ENGINE=$engine QUILLABY_WEB_LOGS=$logs \
        timeout -k 20 "$file_limit_s" node --test --test-reporter=tap --test-timeout=$(((file_limit_s - 60) * 1000)) \
            --test-force-exit "$driver/$file" > >(tee "$logs/tests.tap") 2>&1 &
    tests_group=$!
    wait "$tests_group" || status=$?
    tests_group=
    ((status != 124 && status != 137)) || echo "$file in $engine: still running after $file_limit_s s, ended" >&2
    ((status == 0)) || die "the web build failed $what in $engine (status $status); the log, the engine's output" \
        "and the last screenshot are in $logs"
}

test_page() {
    driver_packages
    step "The tests' own clean-up, with a page that fails to open and a tab that fails to close"
    web_test "$1" chromium cleanup.test.mjs "the test of its tests' clean-up"
    local engine
    for engine in "${engines[@]}"; do
        step "The page, played in $engine"
        web_test "$1" "$engine" play.test.mjs "its end-to-end test"
        step "The page installed, offline and across a new release, in $engine"
        web_test "$1" "$engine" offline.test.mjs "its offline test"
        step "The page from the keyboard alone and to a screen reader, in $engine"
        web_test "$1" "$engine" access.test.mjs "its test for the keyboard and screen readers"
    done
    # Phones, tablets and a small desktop window emulated in chromium, and
    # touch in headed Firefox on an Xvfb display.
    step "The page on phones and tablets, in chromium, and by touch in firefox"
    web_test "$1" chromium devices.test.mjs "its test on phones and tablets"
    step "The page holding still from its opening through a game, in chromium"
    web_test "$1" chromium steady.test.mjs "its test of layout shifts"
}

require_web_tools() {
    require_tools cmake ninja emcc node npm chromium firefox-esr WebKitWebDriver Xvfb zip unzip strip-nondeterminism gzip brotli
}

# The tests under way, should the script be stopped: their group, and
# every process in it.
tests_group=
stop_tests() {
    [[ -z $tests_group ]] || kill -TERM -- "-$tests_group" 2>/dev/null || true
}
trap stop_tests EXIT
exit_on_signals

started=$SECONDS
case "${1:-}" in
--tests-if-cached)
    if ! find_qt --cached; then
        echo "Web tests: skipped, the cache has no Qt for WebAssembly;" \
            "./dev.sh web builds one"
        exit 0
    fi
    require_web_tools
    build_game
    make_page
    test_page "$page"
    ;;
--serve)
    [[ -f $dist/$package.zip ]] || die "dist/$package.zip is not there yet; ./dev.sh web makes it"
    require_tools node unzip
    folder=$(unpacked_zip "$dist/$package.zip" "$build/served")
    exec node "$driver/serve.mjs" "$folder" 0 --as-host
    ;;
--measure)
    [[ -f $zip ]] || die "$zip is not there yet; ./dev.sh web makes it"
    require_web_tools
    driver_packages
    node "$driver/measure.mjs" "$(unpacked_zip "$zip" "$build/measured")"
    ;;
'')
    require_web_tools
    find_qt
    build_game
    make_page
    make_zip
    test_page "$(unpacked_zip "$zip" "$build/unpacked")"
    step "Release files"
    publish_to_dist "$zip"
    echo "Web release done in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    ;;
*)
    echo "usage: $0 [--tests-if-cached|--serve|--measure]" >&2
    exit 2
    ;;
esac
