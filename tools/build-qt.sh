#!/usr/bin/env bash
# Qt 6 for another platform than the build machine's, built from Debian's own
# qt6-base source package and kept in a cache. Prints the folder of the
# installed Qt as its last line of output.
#
#   tools/build-qt.sh windows|wasm            build it, unless the cache has it
#   tools/build-qt.sh windows|wasm --cached   the cached one only, asking no
#                                             archive; status 3 when there is none
#
# A build is named by its recipe: the source package's version, the target,
# the configure options, the toolchain file, the patches to Qt's source
# (tools/qt-patches/TARGET/*.patch, applied in the order of their names) and
# the recipe number below.
# The cache (QUILLABY_CACHE, default ~/.cache/quillaby) holds each one in
# qt-VERSION-TARGET-KEY, KEY a hash of all of it but the version. Tidying this
# script changes none of it; changing what Qt is built from, or how, must
# change the recipe (bump recipe_number when the steps change). A build is
# installed aside and renamed into place only when whole, so an interrupted
# one is never taken for a finished one.
#
# The build is reproducible: the time stamps Qt's tools and the linker write
# come from the source package's changelog, and every build of a recipe, on
# any machine and for any cache, runs in the same folder for the same prefix:
# a static Qt keeps its prefix, and clang writes the paths of some sources
# into the libraries (in HarfBuzz's names of unnamed types), which
# -ffile-prefix-map does not reach. A lock keeps two runs of one target out of
# each other's way: the second waits, then finds the first one's Qt.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly target=${1:-}
readonly mode=${2:-}
readonly cache=${QUILLABY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillaby}

# --- the recipes ------------------------------------------------------------------
#
# @SRC@ and @BUILD@ in an option stand for the source and build folders,
# which differ from build to build: they are named in the build, not in the
# key.

# Modules and features that neither the game nor its tests use are left out.
readonly common_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    "-DCMAKE_C_FLAGS=-ffile-prefix-map=@SRC@=qtbase -ffile-prefix-map=@BUILD@=qtbase-build"
    "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=@SRC@=qtbase -ffile-prefix-map=@BUILD@=qtbase-build"
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)

recipe() {
    case $target in
    windows)
        recipe_number=2
        platform=windows-x86_64
        toolchain=$top/cmake/mingw-w64-x86_64.cmake
        options=(
            "${common_options[@]}"
            -DBUILD_SHARED_LIBS=ON
            # The source package leaves out the tablet header, wintab.h.
            -DFEATURE_tabletevent=OFF
            # OpenGL stays on (dynamic, its default): turned off, Qt 6.4's
            # Windows platform plugin does not compile.
        )
        ;;
    wasm)
        recipe_number=2
        platform=wasm32-emscripten
        toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
        options=(
            "${common_options[@]}"
            -DBUILD_SHARED_LIBS=OFF
            -DQT_QMAKE_TARGET_MKSPEC=wasm-emscripten
            # A page's download: smaller code rather than faster.
            -DFEATURE_optimize_size=ON
            -DFEATURE_thread=OFF
            # What a static link keeps of Qt is what something can reach,
            # and Qt reaches much that the game never shows: dialogs, the
            # other widgets' kinds, style sheets, rich-text formats, image
            # formats other than PNG, speed-tuned hashing.
            -DFEATURE_sha3_fast=OFF
            -DFEATURE_style_stylesheet=OFF
            -DFEATURE_filedialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
            -DFEATURE_errormessage=OFF -DFEATURE_wizard=OFF -DFEATURE_inputdialog=OFF
            -DFEATURE_progressdialog=OFF
            -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF
            -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
            -DFEATURE_textodfwriter=OFF -DFEATURE_textbrowser=OFF -DFEATURE_syntaxhighlighter=OFF
            -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_jpeg=OFF
            -DFEATURE_imageformat_bmp=OFF -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF
            -DFEATURE_pdf=OFF -DFEATURE_picture=OFF -DFEATURE_movie=OFF
            -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_mdiarea=OFF
            -DFEATURE_dockwidget=OFF -DFEATURE_toolbox=OFF -DFEATURE_fontcombobox=OFF
            -DFEATURE_keysequenceedit=OFF -DFEATURE_columnview=OFF -DFEATURE_listwidget=OFF
            -DFEATURE_treewidget=OFF -DFEATURE_tablewidget=OFF -DFEATURE_dial=OFF
            -DFEATURE_lcdnumber=OFF -DFEATURE_splashscreen=OFF
            -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF
            -DFEATURE_undoview=OFF
            -DFEATURE_sessionmanager=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_tuiotouch=OFF
            # The game shows two windows of its own with a scroll bar and a
            # button, in the Fusion style: the style's casts to every other
            # kind of widget, the scroll bar's context menu and the widgets'
            # accessibility (which Qt 6.4 for WebAssembly gives no screen
            # reader) would link in widgets it never shows; nor does it read
            # MIME types, other calendars than the Gregorian, time zones,
            # HTML or style sheets. bench/wasm-size.mjs shows what is left.
            -DFEATURE_mimetype_database=OFF -DFEATURE_hijricalendar=OFF -DFEATURE_jalalicalendar=OFF
            -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_timezone=OFF
            -DFEATURE_accessibility=OFF -DFEATURE_whatsthis=OFF -DFEATURE_texthtmlparser=OFF
            -DFEATURE_cssparser=OFF
            -DFEATURE_menu=OFF -DFEATURE_contextmenu=OFF -DFEATURE_menubar=OFF -DFEATURE_toolbutton=OFF
            -DFEATURE_toolbar=OFF -DFEATURE_mainwindow=OFF -DFEATURE_statusbar=OFF -DFEATURE_statustip=OFF
            -DFEATURE_itemviews=OFF -DFEATURE_listview=OFF -DFEATURE_treeview=OFF -DFEATURE_tableview=OFF
            -DFEATURE_datawidgetmapper=OFF -DFEATURE_combobox=OFF -DFEATURE_completer=OFF
            -DFEATURE_fscompleter=OFF -DFEATURE_lineedit=OFF -DFEATURE_spinbox=OFF -DFEATURE_textedit=OFF
            -DFEATURE_widgettextcontrol=OFF -DFEATURE_label=OFF -DFEATURE_messagebox=OFF
            -DFEATURE_dialogbuttonbox=OFF -DFEATURE_dialog=OFF -DFEATURE_tabbar=OFF -DFEATURE_tabwidget=OFF
            -DFEATURE_splitter=OFF -DFEATURE_groupbox=OFF -DFEATURE_checkbox=OFF -DFEATURE_radiobutton=OFF
            -DFEATURE_commandlinkbutton=OFF -DFEATURE_progressbar=OFF -DFEATURE_scroller=OFF
            -DFEATURE_rubberband=OFF -DFEATURE_sizegrip=OFF -DFEATURE_tooltip=OFF -DFEATURE_effects=OFF
            -DFEATURE_stackedwidget=OFF -DFEATURE_formlayout=OFF -DFEATURE_buttongroup=OFF
            -DFEATURE_resizehandler=OFF
            # Every text the page's Qt draws is Latin or Japanese in
            # TrueType faces (the captions' and the banners'): neither needs
            # an OpenType shaper, and Qt lays them out glyph by glyph with the
            # faces' own advances, the captions the same pixel for pixel. A
            # shaper stood a space in for a space character that the face
            # lacks; the banners' faces carry the caption's ideographic space
            # instead (assets/make_fonts.py). FreeType keeps only its
            # TrueType driver (30-freetype-truetype-fonts-only.patch).
            -DFEATURE_harfbuzz=OFF
            # Asyncify, which NewGame()'s nested event loop needs in a
            # browser, is chosen when the game is linked: Qt finds out at
            # run time whether it is there.
            -DWARNINGS_ARE_ERRORS=OFF
        )
        ;;
    *)
        echo "usage: $0 windows|wasm [--cached]" >&2
        exit 2
        ;;
    esac
}

# Also names the compiler where the toolchain file does not: the version of
# Debian's emscripten decides what the libraries are.
recipe_key() {
    {
        printf '%s\n' "$target" "$recipe_number" "${options[@]}"
        cat "$toolchain"
        local patch
        for patch in $(qt_patches); do
            printf '%s\n' "${patch##*/}"
            cat "$patch"
        done
        # sed reads emcc's every line: `head` would leave before emcc has
        # written them all, and emcc, its pipe broken, would fail the key.
        [[ $target != wasm ]] || emcc --version 2>/dev/null | sed -n 1p
    } | sha256sum | cut -c1-12
}

# Our changes to Qt's source for this target, in the order they apply.
qt_patches() {
    local patch
    for patch in "$top/tools/qt-patches/$target"/*.patch; do
        [[ -f $patch ]] && echo "$patch"
    done
    return 0
}

apply_qt_patches() {
    local src=$1 patch
    for patch in $(qt_patches); do
        patch -d "$src" -p1 --forward --quiet <"$patch" \
            || die "${patch#"$top"/} does not apply to Qt's source"
    done
}

# --- the source, from the archive apt already uses --------------------------------

# A private apt set-up that knows the machine's archives as source archives.
# It has lists and a cache of its own, so the machine's package lists are
# never touched, and it takes none of the machine's apt or dpkg locks:
# `update` locks only its own lists, `source --download-only` nothing.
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

# The version of qt6-base that the archive has. Runs for different targets at
# once share the private apt set-up: one at a time asks the archive.
qt_source_version() {
    mkdir -p "$apt_dir"
    exec 8>"$apt_dir.lock"
    flock -w "$apt_lock_timeout" 8 || die "another run held the private apt set-up ($apt_dir.lock) for $apt_lock_timeout s"
    write_source_lists
    apt_private apt-get update -qq >"$apt_dir/update.log" 2>&1 \
        || die "could not read the source lists of the archives (apt-get update; see $apt_dir/update.log)"
    local version
    version=$(apt_private apt-cache showsrc qt6-base 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    [[ -n $version ]] || die "the archives list no qt6-base source package"
    exec 8>&-
    echo "$version"
}

# Downloads the source package and unpacks it into $1. apt checks every file
# against the archive's signed index; dpkg-source checks their sums against
# the .dsc (and can say nothing of its signature without Debian's developer
# keyring).
fetch_qt_source() {
    local into=$1 version=$2 download
    download=$(mktemp -d "$apt_dir/source.XXXXXX")
    (cd "$download" && flock -w "$apt_lock_timeout" 8 && apt_private apt-get source --download-only -qq "qt6-base=$version") 8>"$apt_dir.lock" \
        || die "could not download the qt6-base $version source package"
    dpkg-source -x "$download/qt6-base_${version#*:}.dsc" "$into" >"$download/unpack.log" 2>&1 \
        || { cat "$download/unpack.log" >&2; die "could not unpack the qt6-base $version source package"; }
    rm -rf "$download"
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
        # Only what is built in.
        [[ $part != harfbuzz-ng || " ${options[*]} " != *" -DFEATURE_harfbuzz=OFF "* ]] || continue
        mkdir -p "$into/qt-third-party/$part"
        find "$src/src/3rdparty/$part" -maxdepth 1 -type f \
            \( -iname 'LICENSE*' -o -iname 'LICENCE*' -o -iname 'COPYING*' -o -iname '*LICENSE.txt' -o -name qt_attribution.json \) \
            -exec cp {} "$into/qt-third-party/$part/" \;
    done
    # Qt for WebAssembly carries fonts of its own, under their own licences.
    if [[ $target == wasm ]]; then
        mkdir -p "$into/qt-third-party/wasm"
        cp "$src/src/3rdparty/wasm/"*-LICENSE "$src/src/3rdparty/wasm/qt_attribution.json" "$into/qt-third-party/wasm/"
    fi
    printf '%s\n' "$version" >"$into/qt/SOURCE-VERSION"
}

# --- the build ----------------------------------------------------------------------

build_qt() {
    local version=$1 qt=$2 work=$3
    local src=$work/src build=$work/build stage=$work/stage prefix=/opt/quillaby/qt-$platform
    local option configure=()
    fetch_qt_source "$src" "$version"
    apply_qt_patches "$src"
    for option in "${options[@]}"; do
        option=${option//@SRC@/$src}
        configure+=("${option//@BUILD@/$build}")
    done
    [[ $target != wasm ]] || emsdk_shim "$work/emsdk"
    # The time stamps Qt's tools (rcc) and the linker write.
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
    export SOURCE_DATE_EPOCH
    local started=$SECONDS
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${configure[@]}" >"$work/configure.log" 2>&1 \
        || die "configuring Qt failed; see $work/configure.log"
    cmake --build "$build" --parallel "$jobs" >"$work/build.log" 2>&1 \
        || die "building Qt failed; see $work/build.log"
    # Stripped: the symbols would triple the libraries' size.
    DESTDIR=$stage cmake --install "$build" --strip >"$work/install.log" 2>&1 \
        || die "installing Qt failed; see $work/install.log"
    collect_qt_licences "$src" "$stage$prefix/licenses" "$version"
    { printf '%s\n' "$version" "$target" "$recipe_number" "${options[@]}"; } >"$stage$prefix/.recipe"
    local patch
    for patch in $(qt_patches); do
        mkdir -p "$stage$prefix/patches"
        cp "$patch" "$stage$prefix/patches/"
    done
    touch "$stage$prefix/.complete"
    echo "built in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s" >&2
    # Copied into the cache's file system, then renamed into place there.
    rm -rf "$qt.partial" "$qt"
    cp -a "$stage$prefix" "$qt.partial"
    mv -T "$qt.partial" "$qt"
}

# The newest finished build of this recipe in the cache, or nothing.
cached_qt() {
    local dir found=
    for dir in "$cache"/qt-*-"$platform-$(recipe_key)"; do
        [[ -f $dir/.complete ]] && found=$dir
    done
    echo "$found"
}

recipe
case $mode in
--cached)
    qt=$(cached_qt)
    [[ -n $qt ]] || exit 3
    echo "$qt"
    ;;
'')
    require_tools cmake ninja apt-get dpkg-source dpkg-parsechangelog sha256sum flock patch
    mkdir -p "$cache"
    version=$(qt_source_version)
    qt=$cache/qt-${version//[:~]/_}-$platform-$(recipe_key)
    work=/tmp/quillaby-qt-build-$target
    if [[ ! -f $qt/.complete ]]; then
        exec 9>"$work.lock"
        flock 9
    fi
    if [[ ! -f $qt/.complete ]]; then
        echo "building Qt $version for $target into $qt (10 to 20 minutes on 15 cores, longer on fewer)" >&2
        rm -rf "$work"
        mkdir -p "$work"
        build_qt "$version" "$qt" "$work"
        rm -rf "$work"
    fi
    echo "$qt"
    ;;
*)
    echo "usage: $0 windows|wasm [--cached]" >&2
    exit 2
    ;;
esac
