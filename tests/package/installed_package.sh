#!/usr/bin/env bash
# Tests the built Debian package as a player gets it: apt installs it with its
# dependencies, it puts exactly the expected files in place, its launcher
# starts the installed program, which plays a whole game end to end, and a
# purge leaves none of its files behind. The package is purged again whatever
# happens, so that the machine is left as it was.
#
#   installed_package.sh PATH/TO/quillaby_VERSION_ARCH.deb
#   installed_package.sh --installed
#
# With --installed it tests the package that is installed already, which it
# neither installs nor purges: autopkgtest's test (debian/tests) installs it
# in a testbed that it throws away afterwards.
#
# Each apt step may wait up to apt_lock_timeout for another apt run's locks
# and as long again for its own work; the whole ends within
# QUILLABY_TIME_LIMIT_S seconds (3600 unless told).
set -euo pipefail
export LC_ALL=C.UTF-8

readonly usage="usage: installed_package.sh PATH/TO/quillaby.deb | --installed"
deb=
if [ "${1:?$usage}" != --installed ]; then
    deb=$(realpath "$1")
fi
readonly deb
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly here
source "$here/../../tools/lib.sh"
readonly package=quillaby
readonly entry=/usr/share/applications/org.quillaby.Quillaby.desktop

# Every file the package installs; directories are left out.
readonly expected_files="/usr/games/quillaby
/usr/share/applications/org.quillaby.Quillaby.desktop
/usr/share/doc/quillaby/changelog.gz
/usr/share/doc/quillaby/copyright
/usr/share/icons/hicolor/128x128/apps/org.quillaby.Quillaby.png
/usr/share/icons/hicolor/256x256/apps/org.quillaby.Quillaby.png
/usr/share/icons/hicolor/32x32/apps/org.quillaby.Quillaby.png
/usr/share/icons/hicolor/48x48/apps/org.quillaby.Quillaby.png
/usr/share/icons/hicolor/512x512/apps/org.quillaby.Quillaby.png
/usr/share/icons/hicolor/64x64/apps/org.quillaby.Quillaby.png
/usr/share/icons/hicolor/96x96/apps/org.quillaby.Quillaby.png
/usr/share/man/man6/quillaby.6.gz
/usr/share/metainfo/org.quillaby.Quillaby.metainfo.xml"

step=
fail() {
    echo "FAIL ($step): $1" >&2
    exit 1
}

apt() {
    as_root env DEBIAN_FRONTEND=noninteractive timeout --foreground -k "$stop_grace_s" $((2 * apt_lock_timeout)) \
        apt-get -y -q -o DPkg::Lock::Timeout="$apt_lock_timeout" "$@"
}

# The play-through stops its own game and X session: what is left is the
# package, then the watchdog.
cleanup() {
    hold_signals_during_cleanup
    if [ -n "$deb" ] && dpkg-query -W "$package" >/dev/null 2>&1; then
        apt purge "$package" >/dev/null || true
    fi
    stop_watchdog
}
trap cleanup EXIT
exit_on_signals
start_watchdog 3600

# The files of the installed package, one a line, sorted.
package_files() {
    dpkg-query -L "$package" | while read -r path; do
        [ -d "$path" ] || echo "$path"
    done | sort
}

step="install"
if [ -n "$deb" ]; then
    package_installed "$package" && fail "$package is installed already; purge it first (apt-get purge $package)"
    apt install "$deb" || fail "apt-get install $deb"
fi
package_installed "$package" || fail "dpkg does not list $package as installed"
# apt would have refused, but say it plainly: every dependency is there.
# apt-get check takes dpkg's lock, which only root may; autopkgtest, which
# runs the test as another user, has checked its own install.
dpkg-query -W -f='${Depends}\n' "$package"
if [ -n "$deb" ]; then
    apt-get check -q -o DPkg::Lock::Timeout="$apt_lock_timeout" || fail "apt reports broken dependencies after the install"
fi

step="files"
files=$(package_files)
if [ "$files" != "$(sort <<<"$expected_files")" ]; then
    diff <(sort <<<"$expected_files") <(echo "$files") >&2 || true
    fail "the package's files (> is in the package, < is expected)"
fi
for path in $files; do
    [ -e "$path" ] || fail "$path is listed but not on disk"
done
manual=$(man -w 6 quillaby) || fail "man 6 quillaby finds no page"
[ "$manual" = /usr/share/man/man6/quillaby.6.gz ] || fail "man 6 quillaby gives $manual"

step="launcher"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
program=${exec_line%% *}
case "$program" in
/*) ;;
*) program=$(command -v "$program") || fail "Exec=$exec_line is not on PATH" ;;
esac
[ "$program" = /usr/games/quillaby ] || fail "Exec=$exec_line resolves to $program"
[ -x "$program" ] || fail "$program is not executable"

step="play-through"
bash "$here/../e2e/play_through.sh" "$program" || fail "the installed game's play-through"

if [ -z "$deb" ]; then
    echo "PASS: installed with its dependencies, played through from $program"
    exit 0
fi

step="purge"
apt purge "$package" || fail "apt-get purge $package"
dpkg-query -W "$package" >/dev/null 2>&1 && fail "dpkg still knows $package after the purge"
for path in $files /usr/share/doc/quillaby; do
    [ ! -e "$path" ] || fail "$path is left after the purge"
done
echo "PASS: installed with its dependencies, played through from $program, purged clean"
