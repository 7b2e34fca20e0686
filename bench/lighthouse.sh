#!/usr/bin/env bash
# Lighthouse's audit of the web page on a first visit, mobile and desktop,
# the page served as a common static host serves it: what is measured and
# the figures are in docs/web-download.md.
#
#   bench/lighthouse.sh [-n RUNS] [FOLDER]
#
# FOLDER is a page's folder (default: the web release's zip in build-web/,
# which tools/web-release.sh makes, unpacked afresh); RUNS (default 3) the
# audits of each kind, one after another. Installs the Debian packages it
# lacks, as ./dev.sh does, and Lighthouse from bench/lighthouse/package-lock.json.
# Exits 0 whatever the figures are.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../tools/lib.sh"

runs=3
while getopts n:h option; do
    case $option in
    n) runs=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [FOLDER]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
folder=${1:-}

install_missing chromium unzip
command -v node >/dev/null || install_missing nodejs
command -v npm >/dev/null || install_missing npm
[[ -n $folder ]] || folder=$(unpacked_web_release lighthouse)
[[ -f $folder/quillaby.wasm ]] || die "$folder holds no page"

npm_packages "$here/lighthouse" "Lighthouse"
npm_packages "$top/tests/web" "the test driver's packages"

node "$here/lighthouse.mjs" "$folder" "$runs"
