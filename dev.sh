#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillaby, builds it and plays or tests it.
#   ./dev.sh play   install what is missing, build, start the game
#   ./dev.sh test   install what is missing, build, run every test (the
#                   Windows build's too, once ./dev.sh windows has built Qt)
#   ./dev.sh package [--test]
#                   build the Debian package of HEAD into dist/ and lint it;
#                   with --test also install it, play it and purge it
#   ./dev.sh windows  install what is missing, build Qt for Windows (once),
#                     cross-build the game, test it under Wine, and write the
#                     zip and the installer to dist/
#   ./dev.sh web [--serve]
#                   install what is missing, build Qt for WebAssembly (once),
#                   build the game's page, play it in chromium, firefox-esr
#                   and WebKit, online and offline, and write its
#                   zip to dist/; with --serve serve that zip's page on
#                   127.0.0.1 instead, compressed and cached as a static
#                   host serves it
#   ./dev.sh reproduce [package] [windows] [web]
#                   build those releases (all by default) in two fresh
#                   clones of HEAD, a minute apart, and compare them
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/lib.sh"
cd "$top"

build_packages=(cmake g++ make qt6-base-dev libxcb1-dev libwayland-dev pkgconf
                fonts-ipafont-mincho fonts-ipafont-gothic)
test_packages=(xvfb openbox xfwm4 dbus-daemon xdotool wmctrl x11-apps x11-utils imagemagick
               desktop-file-utils appstream weston sway xwayland qt6-wayland jq procps
               python3 at-spi2-core python3-pyatspi libglib2.0-bin)
# The Windows release: the MinGW-w64 cross compiler (POSIX threads, as Qt
# needs), Qt's host tools, what fetches and unpacks Debian's Qt source, NSIS,
# Wine and unzip to try the result, strip-nondeterminism for the zip.
windows_packages=(g++-mingw-w64-x86-64-posix qt6-base-dev-tools ninja-build dpkg-dev xz-utils
                  perl nsis wine wine64 unzip strip-nondeterminism)

# Comparing two builds: diffoscope and what it takes packages, zips and
# Windows executables apart with.
reproduce_packages=(diffoscope-minimal python3-debian python3-pefile xxd xz-utils binutils unzip git)

# The web release: Debian's emscripten and binaryen, what fetches and builds
# Qt's source (as for Windows), the captions' font, the three engines to play
# the page in (chromium; firefox-esr and WebKitGTK's MiniBrowser through its
# WebDriver, both headed on an Xvfb display), and what packs and measures the
# zip. node and npm come from Debian only where the machine has none: the
# test driver's packages come from npm (tests/web).
web_packages=(emscripten binaryen qt6-base-dev-tools ninja-build dpkg-dev xz-utils perl
              ttf-bitstream-vera chromium firefox-esr webkit2gtk-driver xvfb zip unzip
              strip-nondeterminism brotli)

install_web_tools() {
    install_missing "${build_packages[@]}" "${web_packages[@]}"
    command -v node >/dev/null || install_missing nodejs
    command -v npm >/dev/null || install_missing npm
}

build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build --parallel "$jobs"
}

# The same tests again, built with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer; any report fails its test. Allocation stacks are
# unwound in full (fast_unwind_on_malloc=0): Debian's Qt has no frame
# pointers, so the fast unwinder stops at Qt's first frame, and a suppression
# naming a Qt function would miss the allocations made below it.
sanitized_tests() {
    local flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
    cmake --build build-sanitize --parallel "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"
}

# --- the Debian package -------------------------------------------------------

package_tools=(dpkg-dev debhelper lintian git)

# Says which step failed and stops with a non-zero status.
package_fail() {
    echo "dev.sh package: FAILED at step: $1" >&2
    exit 1
}

# The package is built from what is committed, never from the work tree: stray
# build folders and uncommitted edits cannot end up in it.
package_source() {
    local into=$1
    git rev-parse --is-inside-work-tree >/dev/null 2>&1 \
        || package_fail "source: not a git checkout; the package is built from the committed tree"
    if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
        echo "dev.sh package: the work tree has uncommitted changes; packaging HEAD" \
             "($(git rev-parse --short HEAD)) without them:" >&2
        git status --short >&2
    fi
    git archive --format=tar HEAD | tar -x -C "$into"
}

# The upstream version of debian/changelog must be the project's version.
check_package_version() {
    local source=$1 project changelog
    project=$(project_version "$source/CMakeLists.txt")
    changelog=$(cd "$source" && dpkg-parsechangelog -S Version)
    [ -n "$project" ] || package_fail "version: no VERSION in project() of CMakeLists.txt"
    [ "${changelog%%-*}" = "$project" ] || package_fail \
        "version: debian/changelog says $changelog, CMakeLists.txt says $project; add a changelog entry (dch -v $project)"
    echo "$changelog"
}

package_build() {
    local work=$1 version=$2
    (cd "$work/quillaby" && dpkg-buildpackage -us -uc -b -j"$jobs") >&2 \
        || package_fail "build (dpkg-buildpackage)"
    local deb="$work/quillaby_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
    [ -f "$deb" ] || package_fail "build: $deb was not made"
    echo "$deb"
}

package_lint() {
    echo "Running lintian on $1"
    lintian --fail-on error,warning --info "$1" || package_fail "lintian ($1)"
}

package() {
    install_missing "${package_tools[@]}"
    local work
    work=$(mktemp -d -t quillaby-package.XXXXXX)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" EXIT
    mkdir "$work/quillaby"
    package_source "$work/quillaby"
    local version deb
    version=$(check_package_version "$work/quillaby")
    if ! (cd "$work/quillaby" && dpkg-checkbuilddeps 2>/dev/null); then
        echo "Installing the build dependencies of debian/control"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq \
            -o DPkg::Lock::Timeout="$apt_lock_timeout" "$work/quillaby" || package_fail "build dependencies"
    fi
    # dpkg-deb lowers to SOURCE_DATE_EPOCH every file time past it, so the
    # package's times are the same only if the build comes after it: the
    # commit's time always does; the changelog's date, dpkg's default, can
    # be ahead of the build and leave the build's own times in the package.
    use_commit_time
    deb=$(package_build "$work" "$version")
    package_lint "$deb"
    publish_to_dist "$deb"
    deb=$dist/${deb##*/}
    if [ "${1:-}" = --test ]; then
        install_missing "${test_packages[@]}"
        tests/package/installed_package.sh "$deb" || package_fail "installed package test"
    fi
}

case "${1:-}" in
play)
    install_missing "${build_packages[@]}"
    build
    exec build/quillaby
    ;;
test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    build
    ctest --test-dir build --output-on-failure --parallel "$jobs"
    sanitized_tests
    # The Windows build's tests under Wine, where ./dev.sh windows has left a
    # Qt for Windows in the cache; without one they are skipped, and say so.
    tools/windows-release.sh --tests-if-cached
    # The web build played in its three engines, where ./dev.sh web has left
    # a Qt for WebAssembly in the cache; skipped otherwise, and says so.
    if tools/build-qt.sh wasm --cached >/dev/null; then
        install_web_tools
    fi
    tools/web-release.sh --tests-if-cached
    ;;
package)
    case "${2:-}" in
    ''|--test) package "${2:-}" ;;
    *) echo "usage: $0 package [--test]" >&2; exit 2 ;;
    esac
    ;;
windows)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
    exec tools/windows-release.sh
    ;;
web)
    install_web_tools
    case "${2:-}" in
    '') exec tools/web-release.sh ;;
    --serve) exec tools/web-release.sh --serve ;;
    *) echo "usage: $0 web [--serve]" >&2; exit 2 ;;
    esac
    ;;
reproduce)
    install_missing "${reproduce_packages[@]}"
    exec tools/reproduce.sh "${@:2}"
    ;;
*)
    echo "usage: $0 play|test|package [--test]|windows|web [--serve]|reproduce [package] [windows] [web]" >&2
    exit 2
    ;;
esac
