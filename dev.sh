#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillaby, builds it and plays or tests it.
#   ./dev.sh play   install what is missing, build, start the game
#   ./dev.sh test   install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

build_packages=(cmake g++ make qt6-base-dev libxcb1-dev fonts-ipafont-mincho fonts-ipafont-gothic)
test_packages=(xvfb openbox xfwm4 dbus-daemon xdotool wmctrl x11-apps x11-utils
               imagemagick desktop-file-utils appstream)

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build --parallel "$jobs"
}

# The same tests again, built with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer; any report fails its test.
sanitized_tests() {
    local flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
    cmake --build build-sanitize --parallel "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"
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
    ;;
*)
    echo "usage: $0 play|test" >&2
    exit 2
    ;;
esac
