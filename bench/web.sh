#!/usr/bin/env bash
# The web page beside the floor page (bench/web-floor/), in turns in each
# browser and in every window a player has: CPU, animation frames, WebGL
# uploads and what a 2D canvas is handed, over 10 s of a game left alone,
# printed as one table. What is measured and how: docs/web-performance.md.
#
#   bench/web.sh [-n ROUNDS] [-e ENGINES] [-w WINDOWS] [-c CPUS] [FOLDER]
#
# FOLDER is a page's folder, or several comma-separated to measure side by
# side (default: the web release's zip in build-web/, which
# tools/web-release.sh makes, unpacked afresh); ROUNDS (default 3) the
# runs of each page per engine; ENGINES a comma list of chromium, firefox and
# webkit (default all three). Firefox and WebKit run on an Xvfb display of
# their own, as in the page's tests. Installs the Debian packages it lacks,
# as ./dev.sh does. Exits 0 whatever the figures are.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../tools/lib.sh"

rounds=3
engines=chromium,firefox,webkit
windows=
cpus=
while getopts n:e:w:c:h option; do
    case $option in
    n) rounds=$OPTARG ;;
    e) engines=$OPTARG ;;
    w) windows=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) echo "usage: $0 [-n ROUNDS] [-e ENGINES] [-w WINDOWS] [-c CPUS] [FOLDER]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
folder=${1:-}

packages=(chromium unzip)
[[ $engines != *firefox* ]] || packages+=(firefox-esr)
[[ $engines != *webkit* ]] || packages+=(webkit2gtk-driver)
[[ $engines != *firefox* && $engines != *webkit* ]] || packages+=(xvfb)
install_missing "${packages[@]}"
# node and npm from Debian only where the machine has none, as ./dev.sh does.
command -v node >/dev/null || install_missing nodejs
command -v npm >/dev/null || install_missing npm
[[ -n $folder ]] || folder=$(unpacked_web_release bench)
IFS=, read -r -a pages <<<"$folder"
for page in "${pages[@]}"; do
    [[ -f $page/quillaby.wasm ]] || die "$page holds no page"
done

npm_packages "$top/tests/web" "the test driver's packages"

pinned=()
[[ -z $cpus ]] || pinned=(taskset -c "$cpus")
"${pinned[@]}" node "$here/web.mjs" "$folder" "$rounds" "$engines" "$windows"
