#!/usr/bin/env bash
# The Windows release, made on Debian: Qt 6 for 64-bit Windows built from
# Debian's own qt6-base source package (once, then kept in a cache), the game
# and its tests cross-built against it, the tests run under Wine on a private
# X server, and the zip and the installer written to dist/.
#
#   tools/windows-release.sh     (run by ./dev.sh windows, which installs the
#                                 Debian packages first)
#   tools/windows-release.sh --tests-if-cached
#                                (run by ./dev.sh test: the tests under Wine
#                                 alone, when the cache has a Qt for Windows;
#                                 nothing otherwise)
#
# The Qt build lives in QUILLABY_CACHE (default ~/.cache/quillaby), in a
# folder named after the source package's version and this script's Qt
# configuration; it is moved into place only once it has been installed
# whole, so an interrupted build is never taken for a finished one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
readonly top=$PWD

readonly toolchain=$top/cmake/mingw-w64-x86_64.cmake
readonly cache=${QUILLABY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillaby}
readonly build=$top/build-windows
readonly dist=$top/dist
source "$top/tests/wine_env.sh"
jobs=$(nproc 2>/dev/null || echo 2)
readonly jobs

step() { printf '\n== %s\n' "$*"; }
die() {
    printf '\n%s: %s\n' "${0##*/}" "$*" >&2
    exit 1
}

# What Qt is built with. Only the modules the game and its tests use, the
# Windows platform and style plugins; a change here makes a new cache entry.
readonly qt_features=(
    -DBUILD_SHARED_LIBS=ON
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    # The source package leaves out the tablet header, wintab.h.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    # OpenGL stays on (dynamic, its default): turned off, Qt 6.4's Windows
    # platform plugin does not compile.
)

# --- the Qt source, from the archive apt already uses --------------------------

# A private apt set-up that knows the machine's archives as source archives.
# It has lists and a cache of its own, so the machine's package lists are
# never touched.
readonly apt_dir=$cache/apt
apt_private() {
    local sandbox=()
    # apt's download user cannot write into root's own cache folder.
    [[ $(id -u) -ne 0 ]] || sandbox=(-o APT::Sandbox::User=root)
    "$1" "${sandbox[@]}" -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" "${@:2}"
}

write_source_lists() {
    rm -rf "$apt_dir/sources.list.d"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local file found=0
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" \
            >"$apt_dir/sources.list.d/$(basename "$file" .list)-$found.list"
        found=$((found + 1))
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/${file##*/}"
    done
}

# Prints the version of qt6-base that the archive has.
qt_source_version() {
    write_source_lists
    apt_private apt-get update -qq >"$apt_dir/update.log" 2>&1 \
        || die "could not read the source lists of the archives (apt-get update; see $apt_dir/update.log)"
    local version
    version=$(apt_private apt-cache showsrc qt6-base 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    [[ -n $version ]] || die "the archives list no qt6-base source package"
    echo "$version"
}

# Downloads and unpacks the source package into $1. apt checks every file
# against the archive's signed index before dpkg-source unpacks it.
fetch_qt_source() {
    local into=$1 version=$2
    mkdir -p "$apt_dir/source"
    (cd "$apt_dir/source" && apt_private apt-get source --download-only -qq "qt6-base=$version") \
        || die "could not download the qt6-base $version source package"
    rm -rf "$into"
    mkdir -p "$(dirname "$into")"
    # The archive's signed index vouches for the files; dpkg-source still
    # checks their sums against the .dsc, and can say nothing of its
    # signature without Debian's developer keyring.
    dpkg-source -x "$apt_dir/source/qt6-base_${version#*:}.dsc" "$into" >"$apt_dir/unpack.log" 2>&1 \
        || { cat "$apt_dir/unpack.log" >&2; die "could not unpack the qt6-base $version source package"; }
}

# --- Qt for Windows ----------------------------------------------------------------

# Names what a cached Qt was made from: the features, the toolchain and the
# steps below that build, strip and install it. A change to any of them makes
# a new cache entry.
configuration_key() {
    { printf '%s\n' "${qt_features[@]}"; cat "$toolchain"; declare -f fetch_qt_source collect_qt_licences ensure_qt; } \
        | sha256sum | cut -c1-12
}

# The licence texts that travel with the Qt libraries: Qt's own, those of the
# third-party code built into them, and a notice of where the source is.
collect_qt_licences() {
    local src=$1 into=$2 version=$3 part
    mkdir -p "$into/qt" "$into/qt-third-party"
    cp "$src/LICENSES/LGPL-3.0-only.txt" "$src/LICENSES/GPL-3.0-only.txt" \
        "$src/LICENSES/GPL-2.0-only.txt" "$into/qt/"
    for part in blake2 double-conversion easing freetype harfbuzz-ng icc libpng md4 md4c md5 \
        pcre2 rfc6234 sha1 sha3 tinycbor zlib; do
        [[ -d $src/src/3rdparty/$part ]] || continue
        mkdir -p "$into/qt-third-party/$part"
        find "$src/src/3rdparty/$part" -maxdepth 1 -type f \
            \( -iname 'LICENSE*' -o -iname 'LICENCE*' -o -iname 'COPYING*' -o -iname '*LICENSE.txt' -o -name qt_attribution.json \) \
            -exec cp {} "$into/qt-third-party/$part/" \;
    done
    sed "s/@QT_SOURCE_VERSION@/$version/g" "$top/data/windows/NOTICE.txt.in" >"$into/NOTICE.txt"
}

# Sets `qt` to an installed Qt for Windows, building it first if the cache has
# none for this version and configuration.
ensure_qt() {
    step "Qt for Windows"
    local version
    version=$(qt_source_version)
    qt=$cache/qt-${version//[:~]/_}-windows-x86_64-$(configuration_key)
    if [[ -f $qt/.complete ]]; then
        echo "cached: $qt"
        return
    fi
    echo "building Qt $version for Windows into $qt (about 12 minutes on 15 cores, longer on fewer)"
    local work=$cache/qt-build
    rm -rf "$work" "$qt.partial"
    fetch_qt_source "$work/src" "$version"
    local started=$SECONDS
    cmake -S "$work/src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$qt.partial" "${qt_features[@]}" >"$work/configure.log" 2>&1 \
        || die "configuring Qt failed; see $work/configure.log"
    cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 \
        || die "building Qt failed; see $work/build.log"
    # Stripped: the symbols would triple the libraries' size.
    cmake --install "$work/build" --strip >"$work/install.log" 2>&1 \
        || die "installing Qt failed; see $work/install.log"
    collect_qt_licences "$work/src" "$qt.partial/licenses" "$version"
    touch "$qt.partial/.complete"
    rm -rf "$qt"
    mv "$qt.partial" "$qt"
    rm -rf "$work"
    echo "built in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
}

# Sets `qt` to a finished Qt for Windows in the cache, made the way this script
# makes it, without asking the archives; false if there is none.
find_cached_qt() {
    local dir
    qt=
    for dir in "$cache"/qt-*-windows-x86_64-"$(configuration_key)"; do
        [[ -f $dir/.complete ]] && qt=$dir
    done
    [[ -n $qt ]]
}

# --- the game and its tests ---------------------------------------------------------

build_game() {
    step "The game and its tests, cross-built"
    mkdir -p "$build"
    # Fresh each time: the folder may have been configured against another Qt.
    cmake --fresh -S "$top" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$top/tests/wine_runner.sh" >"$build/configure.log" 2>&1 \
        || { cat "$build/configure.log" >&2; die "configuring the Windows build failed"; }
    cmake --build "$build" --parallel "$jobs" || die "the Windows build failed"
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

new_wine_prefix() {
    rm -rf "$1"
    env -u DISPLAY WINEPREFIX="$1" \
        wineboot -i >"$1.log" 2>&1 || { cat "$1.log" >&2; die "could not make a Wine prefix in $1"; }
    WINEPREFIX="$1" wineserver -w
}

run_tests() (
    step "The tests, under Wine"
    # Wine writes into its programs' home folder: the build folder keeps it.
    export HOME=$build/home
    mkdir -p "$HOME"
    new_wine_prefix "$build/wine"
    # Windows of their own, with Wine's frames, as on Windows: a window that
    # the X window manager manages makes Wine wait for it on every hide.
    WINEPREFIX=$build/wine wine reg add 'HKCU\Software\Wine\X11 Driver' \
        /v Managed /d N /f >/dev/null || die "could not set up the Wine prefix for the tests"
    # The next Wine program must start a wineserver of its own, one that sees
    # the tests' X server.
    WINEPREFIX=$build/wine wineserver -w
    WINEPREFIX=$build/wine WINEPATH=$(wine_library_path) \
        xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
        ctest --test-dir "$build" --output-on-failure --parallel "$jobs" \
        || die "tests failed under Wine"
    WINEPREFIX=$build/wine wineserver -k || true
)

# --- the release files ---------------------------------------------------------------

game_version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$top/CMakeLists.txt" | head -n 1)
readonly game_version
readonly package=quillaby-$game_version-windows-x86_64
readonly zip=$build/packages/$package.zip
readonly setup=$build/packages/$package-setup.exe

make_packages() {
    step "The zip and the installer"
    rm -rf "$build/packages"
    (cd "$build" && cpack -B "$build/packages") >"$build/cpack.log" 2>&1 \
        || { cat "$build/cpack.log" >&2; die "CPack could not make the packages"; }
    [[ -f $zip && -f $setup ]] || die "CPack made no $package.zip and $package-setup.exe (see $build/cpack.log)"
    ls -l "$zip" "$setup"
}

# What a player finds in the unpacked folder, and nothing that is not meant
# for them.
readonly zip_contents=(
    LICENSE.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll
    libwinpthread-1.dll licenses/NOTICE.txt platforms/qwindows.dll quillaby.exe
    styles/qwindowsvistastyle.dll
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
    (cd "$build" && env -u WINEPREFIX bash "$top/tests/e2e/play_through.sh" --wine "$folder/quillaby.exe") \
        || die "the game from the unpacked zip failed its play-through under Wine"
}

test_installer() {
    step "The installer, silently installed, played and uninstalled under Wine"
    (cd "$build" && bash "$top/tests/e2e/windows_installer.sh" "$setup") \
        || die "the installer failed its test under Wine"
}

# Both files go into dist/ only once every test has passed, each by a rename,
# so dist/ never holds half of one.
publish() {
    step "Release files"
    mkdir -p "$dist"
    incoming=$(mktemp -d "$dist/.incoming.XXXXXX")
    # Stopped half-way, the copies go with it.
    trap 'rm -rf "$incoming"' EXIT
    cp "$zip" "$setup" "$incoming/"
    mv -f "$incoming/${zip##*/}" "$incoming/${setup##*/}" "$dist/"
    rmdir "$incoming"
    ls -l "$dist/${zip##*/}" "$dist/${setup##*/}"
}

require_tools() {
    local tool missing=()
    for tool in cmake ninja cpack x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
        x86_64-w64-mingw32-objdump strings apt-get \
        dpkg-source wine wineboot wineserver makensis unzip xvfb-run Xvfb; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [[ -x /usr/lib/qt6/libexec/moc ]] || missing+=("Qt's host tools (qt6-base-dev-tools)")
    ((${#missing[@]} == 0)) || die "missing: ${missing[*]} (./dev.sh windows installs them)"
}

started=$SECONDS
case "${1:-}" in
--tests-if-cached)
    if ! find_cached_qt; then
        echo "Windows tests under Wine: skipped, the cache ($cache) has no Qt for Windows;" \
            "./dev.sh windows builds one"
        exit 0
    fi
    require_tools
    build_game
    run_tests
    ;;
'')
    require_tools
    ensure_qt
    build_game
    run_tests
    make_packages
    test_zip
    test_installer
    publish
    echo "Windows release done in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    ;;
*)
    echo "usage: $0 [--tests-if-cached]" >&2
    exit 2
    ;;
esac
