#!/usr/bin/env bash
# Shows that the release files build the same twice: the commit checked out
# here is cloned afresh into two folders of different names and depths, the
# releases are built in one clone and then in the other, at least a minute
# later, and each pair of release files is compared byte for byte
# (sha256sum) and, where they differ, taken apart by diffoscope.
#
#   tools/reproduce.sh [package] [windows] [web]
#                     (run by ./dev.sh reproduce; every release by default)
#
# The reports go to a folder of their own, named at the end; the clones are
# removed when every pair is the same and kept for a look otherwise.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Two builds that start in the same minute could share a time stamp by luck.
readonly min_gap=61

releases=("$@")
((${#releases[@]} > 0)) || releases=(package windows web)
for release in "${releases[@]}"; do
    [[ $release == package || $release == windows || $release == web ]] \
        || { echo "usage: $0 [package] [windows] [web]" >&2; exit 2; }
done

commit=$(git -C "$top" rev-parse HEAD) || die "not a git checkout: a release is built from a commit"
[[ -z $(git -C "$top" status --porcelain --untracked-files=no) ]] \
    || echo "reproduce: uncommitted changes are left out; both clones build $commit" >&2

reports=$(mktemp -d -t quillaby-reproduce.XXXXXX)
clone_a=$(mktemp -d /tmp/quillaby-repro-a.XXXXXX)/quillaby
clone_b=$(mktemp -d /var/tmp/quillaby-repro-b.XXXXXX)/q

# The dev.sh commands that build a release: the Debian package is built for
# this machine's Debian release and, in a clean root, for each other one.
release_commands() {
    echo "$1"
    [[ $1 == package ]] || return 0
    local other
    for other in "${debian_releases[@]}"; do
        [[ $other == "$(debian_release)" ]] || echo "package --release $other"
    done
}

# Clones the commit into $1 and builds the releases there, each command's
# output in $reports/NAME-COMMAND.log.
build_in() {
    local clone=$1 name=$2 release command log
    git clone -q --no-hardlinks "$top" "$clone" || die "could not clone $top into $clone"
    git -C "$clone" checkout -q --detach "$commit" || die "could not check out $commit in $clone"
    for release in "${releases[@]}"; do
        while read -r command; do
            log=$reports/$name-${command// /-}.log
            step "Build $name: ./dev.sh $command in $clone ($(date -u +%H:%M:%S) UTC)"
            # shellcheck disable=SC2086 # the command's words
            (cd "$clone" && ./dev.sh $command) >"$log" 2>&1 \
                || die "./dev.sh $command failed in $clone; see $log"
        done < <(release_commands "$release")
    done
}

# Compares each release file of the first clone with the second's; the
# status is the number of pairs that differ.
compare_dists() {
    local a=$clone_a/dist b=$clone_b/dist name differ=0
    cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS" || { echo "the two SHA256SUMS differ"; differ=1; }
    while read -r _ name; do
        name=${name#\*}
        step "$name"
        (cd "$a" && sha256sum "$name") | sed 's/$/  (first clone)/'
        (cd "$b" && sha256sum "$name") | sed 's/$/  (second clone)/'
        if diffoscope --text "$reports/$name.diffoscope" "$a/$name" "$b/$name" >/dev/null 2>&1; then
            echo "diffoscope: no differences"
        else
            echo "diffoscope: they differ; see $reports/$name.diffoscope"
            differ=$((differ + 1))
        fi
    done <"$a/SHA256SUMS"
    return "$differ"
}

require_tools git diffoscope sha256sum
started=$(date +%s)
build_in "$clone_a" first
wait_for=$((started + min_gap - $(date +%s)))
((wait_for <= 0)) || { echo "waiting ${wait_for} s: the second build starts a minute after the first"; sleep "$wait_for"; }
build_in "$clone_b" second

step "Compared"
if compare_dists; then
    rm -rf "${clone_a%/*}" "${clone_b%/*}"
    echo "every release file built the same twice; reports in $reports"
else
    die "release files differ; reports in $reports, clones kept in $clone_a and $clone_b"
fi
