#!/usr/bin/env bash
# Sets up a Debian 12 or 13 machine for Quillaby, builds it and plays or tests it.
#   ./dev.sh play   install what is missing, build, start the game
#   ./dev.sh test   install what is missing, build, run every test (the
#                   Windows build's too, once ./dev.sh windows has built Qt)
#   ./dev.sh package [--test] [--release bookworm|trixie]
#                   build the Debian package of HEAD for this machine's
#                   Debian release (or the one named, with sbuild in a clean
#                   root of it) into dist/ and lint it; with --test also test
#                   it with autopkgtest in a clean root of its release, and
#                   install, play and purge it here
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

# qt6-base-private-dev: a test switches accessibility on where no screen
# reader is, which only Qt's private API does.
build_packages=(cmake g++ make qt6-base-dev qt6-base-private-dev libxcb1-dev libwayland-dev pkgconf
                fonts-ipafont-mincho fonts-ipafont-gothic)
test_packages=(xvfb openbox xfwm4 dbus-daemon xdotool wmctrl x11-apps x11-utils imagemagick
               desktop-file-utils appstream weston sway xwayland qt6-wayland jq procps
               python3 at-spi2-core python3-pyatspi libglib2.0-bin ttf-bitstream-vera)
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
# UndefinedBehaviorSanitizer; any report fails its test. The end-to-end tests,
# whose real program on X11 meets Qt 6.5's leak that tests/lsan.supp names,
# unwind allocation stacks in full (fast_unwind_on_malloc=0): Debian's Qt has
# no frame pointers, so the fast unwinder stops at Qt's first frame, and a
# suppression naming a Qt function would miss the allocations made below it.
# The other suites keep the fast unwinder: unwinding every allocation in full
# makes the long session seven times slower, past its limit on a busy machine.
sanitized_tests() {
    local flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
    cmake --build build-sanitize --parallel "$jobs"
    local asan=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 status=0
    sanitized_ctest "$asan" -LE e2e || status=$?
    sanitized_ctest "$asan:fast_unwind_on_malloc=0" -L e2e || status=$?
    return "$status"
}

sanitized_ctest() {
    ASAN_OPTIONS=$1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" "${@:2}"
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

# appstream-metadata-validation-failed: Debian 13's lintian validates the
# metainfo with appstream 1.0, which warns that it names no homepage; the
# project has none, and metainfo_valid, run in every build that runs tests,
# holds the file to every other issue either appstream reports. Debian 12's
# lintian has no such tag and fails when told to leave out one it does not
# know, so the tag is left out only where lintian knows it: here when
# lintian-explain-tags does, in a clean root when the release is not
# Debian 12.
readonly homepage_tag=appstream-metadata-validation-failed

package_lint() {
    local suppress=()
    ! lintian-explain-tags "$homepage_tag" >/dev/null 2>&1 || suppress=(--suppress-tags "$homepage_tag")
    echo "Running lintian on $1"
    lintian --fail-on error,warning --info "${suppress[@]}" "$1" || package_fail "lintian ($1)"
}

# Another release's package, and every package's tests, need clean roots of
# a release: made by mmdebstrap from the archive this machine uses, built in
# by sbuild and tested in by autopkgtest, both in unshare mode, which needs
# subordinate user and group ids for the user who runs them.
clean_root_tools=(mmdebstrap sbuild autopkgtest uidmap)

# The folder the clean roots are kept in between runs, and where every step's
# log stays, the failed one's named in the failure.
readonly roots=${XDG_CACHE_HOME:-$HOME/.cache}/quillaby/roots
readonly package_logs=$top/build-package/logs

# How many days a clean root is used before a new one is made: a root misses
# the archive's updates since the day it was made.
readonly root_days=2

# The clean roots are built and tested in user namespaces, which the kernel
# refuses to make in a chroot, and which a container may be started without:
# said before anything is built, with its cause and the ways out. OPTIONS
# are the command's options that need the clean roots.
check_user_namespaces() {
    local options=$1 error cause
    error=$(unshare --user --map-root-user true 2>&1) && return 0
    if [ "$(cat /proc/sys/user/max_user_namespaces 2>/dev/null)" = 0 ]; then
        cause="the kernel allows none (user.max_user_namespaces is 0)"
    elif [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null)" = 0 ]; then
        cause="the kernel allows them to root alone (kernel.unprivileged_userns_clone is 0)"
    elif in_chroot; then
        cause="this runs in a chroot (its / is not the root of process 1), where the kernel refuses them"
    else
        cause="the kernel refuses them, as it does in a container started without user namespaces"
    fi
    {
        echo "dev.sh package: $options needs clean roots, which sbuild and autopkgtest" \
             "make in user namespaces (their unshare mode), and no user namespace can be" \
             "made here: $cause."
        echo "\`unshare --user --map-root-user true\` shows it: ${error:-it fails without a word}"
        echo "Ways out: run it on a host (a machine or a virtual machine), or in a container" \
             "that is given user namespaces; or build this machine's own release" \
             "($(debian_release)) without --test: ./dev.sh package"
    } | fold -s -w 79 | sed 's/ *$//' >&2
    package_fail "clean roots: no user namespaces here"
}

# The options given to ./dev.sh package that need clean roots, as typed.
clean_root_options() {
    local test=$1 release=$2 machine=$3
    if [ -n "$test" ] && [ "$release" != "$machine" ]; then
        echo "--test --release $release"
    elif [ -n "$test" ]; then
        echo "--test"
    else
        echo "--release $release"
    fi
}

# The root of this process is not that of process 1 (which only root may read).
in_chroot() {
    local own init
    own=$(stat -Lc %d:%i / 2>/dev/null) && init=$(stat -Lc %d:%i /proc/1/root/. 2>/dev/null) && [ "$own" != "$init" ]
}

# sbuild and autopkgtest-virt-unshare map the ids of a user namespace through
# /etc/subuid and /etc/subgid; a user who has no range there (root often has
# none) is given 65536 ids past every range already handed out, and the
# others' ranges stay as they are.
ensure_subordinate_ids() {
    local user file start
    user=$(id -un)
    for file in /etc/subuid /etc/subgid; do
        grep -q "^$user:" "$file" 2>/dev/null && continue
        start=$(awk -F: 'BEGIN { end = 100000 } $2 + $3 > end { end = $2 + $3 } END { print end }' "$file" 2>/dev/null)
        echo "Giving $user the subordinate ids $start-$((start + 65535)) in $file (sbuild and autopkgtest need them)"
        as_root usermod "--add-sub${file#/etc/sub}s" "$start-$((start + 65535))" "$user" \
            || package_fail "clean roots: could not give $user subordinate ids in $file"
    done
    local error
    error=$(own_subids unshare --map-auto --map-root-user true 2>&1) \
        || package_fail "clean roots: no user namespace with $user's subordinate ids ($(getsubids "$user" | cut -d' ' -f3-) in /etc/subuid, $(getsubids -g "$user" | cut -d' ' -f3-) in /etc/subgid) can be made: $error"
}

# Runs the command given with the caller's own subordinate ids in every
# automatic mapping that unshare makes for it (tools/own-subids/unshare).
own_subids() { PATH="$top/tools/own-subids:$PATH" "$@"; }

# The path of a clean root of the release given (a tar of mmdebstrap's buildd
# variant, with the package lists of the day it was made, which autopkgtest
# installs from), made when none of the last root_days days is kept; older
# ones of that release are removed.
clean_root() {
    local release=$1 archive tarball started
    archive=$(debian_archive)
    [ -n "$archive" ] || package_fail "clean roots: this machine's apt sources name no archive for $(debian_release)"
    mkdir -p "$roots"
    tarball=$(find "$roots" -maxdepth 1 -name "$release-amd64-*.tar" -mtime "-$root_days" | sort | tail -n 1)
    if [ -z "$tarball" ]; then
        tarball=$roots/$release-amd64-$(date -u +%Y%m%d).tar
        echo "Making a clean $release root from $archive with mmdebstrap (about a minute)" >&2
        started=$(date +%s)
        find "$roots" -maxdepth 1 -name "$release-amd64-*.tar" -delete
        bounded 1800 mmdebstrap --variant=buildd --skip=output/mknod --skip=cleanup/apt/lists --format=tar \
            "$release" "$tarball.$$.part" "$archive" >"$package_logs/mmdebstrap-$release.log" 2>&1 \
            || { rm -f "$tarball.$$.part"; package_fail "clean $release root (mmdebstrap from $archive; its log: $package_logs/mmdebstrap-$release.log)"; }
        mv -f "$tarball.$$.part" "$tarball"
        echo "Made $tarball in $(($(date +%s) - started)) s" >&2
    fi
    echo "$tarball"
}

# Builds the source package in WORK (package_source_package's) with sbuild in a clean root of the release
# given and lints it there with that release's lintian; prints the .deb's
# path. It is built in the same folder every time, which debug information
# records. The changes file names the release the package is built for, its
# changelog unstable, as Debian's does: lintian's word on that is left out.
package_build_in_clean_root() {
    local work=$1 version=$2 release=$3 tarball log left_out=distribution-and-changes-mismatch
    [ "$release" = bookworm ] || left_out+=",$homepage_tag"
    tarball=$(clean_root "$release")
    log=$package_logs/sbuild-$release.log
    mkdir -p "$work/$release"
    echo "Building the source package for $release with sbuild (its log: $log)" >&2
    bounded 3600 sbuild --chroot-mode=unshare --chroot="$tarball" --dist="$release" --arch=amd64 \
        --build-dir="$work/$release" --build-path=/build/quillaby --nolog --no-run-piuparts --no-run-autopkgtest \
        --run-lintian --lintian-opts="--fail-on error,warning --info --suppress-tags $left_out" \
        -j"$jobs" "$work/quillaby_$version.dsc" >"$log" 2>&1 \
        || package_fail "build for $release (sbuild; its log: $log)"
    grep -qx 'Lintian: pass' "$log" || package_fail "lintian in the $release root (its findings: $log)"
    local deb="$work/$release/quillaby_${version}_amd64.deb"
    [ -f "$deb" ] || package_fail "build for $release: $deb was not made"
    echo "$deb"
}

# The source package of the tree in WORK/quillaby, made before any build
# there leaves its files in the tree.
package_source_package() {
    (cd "$1" && dpkg-source -b quillaby) >&2 || package_fail "source package (dpkg-source)"
}

# Runs the package's own tests (debian/tests) with autopkgtest against the
# .deb given, installed in a clean root of the release given.
package_autopkgtest() {
    local deb=$1 source=$2 release=$3 tarball log
    tarball=$(clean_root "$release")
    log=$package_logs/autopkgtest-$release
    rm -rf "$log"
    echo "Testing $deb with autopkgtest in a clean $release root (its log: $log/log)"
    own_subids bounded 1800 autopkgtest --output-dir "$log" --timeout-test=900 "$deb" "$source/" \
        -- unshare --release "$release" --arch amd64 --tarball "$tarball" >/dev/null 2>&1 \
        || package_fail "autopkgtest in a clean $release root (its log: $log/log)"
    cat "$log/summary"
}

package() {
    local test=$1 release=$2 machine clean_roots=
    machine=$(debian_release)
    # Another release's build, and the tests, are made in clean roots.
    if [ "$release" != "$machine" ] || [ -n "$test" ]; then
        clean_roots=1
        check_user_namespaces "$(clean_root_options "$test" "$release" "$machine")"
    fi
    install_missing "${package_tools[@]}"
    if [ -n "$clean_roots" ]; then
        install_missing "${clean_root_tools[@]}"
        ensure_subordinate_ids
    fi
    mkdir -p "$package_logs"
    local work
    work=$(mktemp -d -t quillaby-package.XXXXXX)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" EXIT
    mkdir "$work/quillaby"
    package_source "$work/quillaby"
    local version deb
    version=$(check_package_version "$work/quillaby")
    [ -z "$clean_roots" ] || package_source_package "$work"
    # dpkg-deb lowers to SOURCE_DATE_EPOCH every file time past it, so the
    # package's times are the same only if the build comes after it: the
    # commit's time always does; the changelog's date, dpkg's default, can
    # be ahead of the build and leave the build's own times in the package.
    use_commit_time
    if [ "$release" = "$machine" ]; then
        if ! (cd "$work/quillaby" && dpkg-checkbuilddeps 2>/dev/null); then
            echo "Installing the build dependencies of debian/control"
            as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq \
                -o DPkg::Lock::Timeout="$apt_lock_timeout" "$work/quillaby" || package_fail "build dependencies"
        fi
        deb=$(package_build "$work" "$version")
        package_lint "$deb"
        # The source builds in a clean root too: its build dependencies are
        # all declared. The machine's own build is the one published.
        [ -z "$test" ] || package_build_in_clean_root "$work" "$version" "$release" >/dev/null
    else
        # Another release's package is named after its release.
        deb=$(package_build_in_clean_root "$work" "$version" "$release")
        mv "$deb" "$work/quillaby_${version}_${release}_amd64.deb"
        deb=$work/quillaby_${version}_${release}_amd64.deb
    fi
    publish_to_dist "$deb"
    deb=$dist/${deb##*/}
    [ -n "$test" ] || return 0
    package_autopkgtest "$deb" "$work/quillaby" "$release"
    if [ "$release" = "$machine" ]; then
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
    test='' release=$(debian_release)
    shift
    while [ $# -gt 0 ]; do
        case "$1" in
        --test) test=1; shift ;;
        --release)
            release=${2:-}
            [[ " ${debian_releases[*]} " == *" $release "* ]] \
                || { echo "usage: $0 package [--test] [--release ${debian_releases[*]// /|}]" >&2; exit 2; }
            shift 2
            ;;
        *) echo "usage: $0 package [--test] [--release ${debian_releases[*]// /|}]" >&2; exit 2 ;;
        esac
    done
    package "$test" "$release"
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
    echo "usage: $0 play|test|package [--test] [--release R]|windows|web [--serve]|reproduce [package] [windows] [web]" >&2
    exit 2
    ;;
esac
