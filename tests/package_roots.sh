#!/usr/bin/env bash
# ./dev.sh package --test on fresh Debian machines where another user owns
# the first subordinate ids, and in a chroot, where no user namespace can be
# made. By hand only, as root: it makes whole Debian roots and mounts in
# them, so the test command never runs it.
#
#   tests/package_roots.sh [bookworm] [trixie]
#
# For each release named (both by default) it makes a fresh root with
# mmdebstrap from this machine's archive (the release, its updates and its
# security archive), with a user alice who owns the first range of
# subordinate ids, 100000:65536, and root none, and a clone of HEAD in
# root's and alice's homes. Then, in that root:
#
#   entered as a machine (pivot_root in a mount and PID namespace of its own,
#   where user namespaces can be made), root runs ./dev.sh package --test
#   and ./dev.sh package --test --release for the other release, and alice
#   the latter too, installing through sudo; all three must pass, alice's
#   range stay first and as it was, and root's be added after it; and in a
#   user namespace allowed none below it, as in a container started without
#   them, root's ./dev.sh package --test must be refused as in a chroot;
#
#   entered by chroot (in a mount and PID namespace of its own), root's
#   ./dev.sh package --test and --release for the other release must fail
#   within refusal_limit_s seconds, before anything is installed or built,
#   saying that no user namespace can be made in a chroot, the command that
#   shows it and the ways out; plain ./dev.sh package must pass.
#
# Each step's output is kept in build-package/package-roots/RELEASE/ (the
# folder is emptied first), and a failed step's dev.sh logs beside it; a
# table of the steps and their times ends the output. Every namespace is
# ended, and with it every mount made in it, on every path out: each step
# runs in one that ends with its step, or when the script is stopped, and the
# script checks that none is left before it removes the roots. It ends
# within QUILLABY_TIME_LIMIT_S seconds (7200 unless told), each step within
# step_limit_s.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib.sh"

readonly step_limit_s=2400 refusal_limit_s=60
readonly alice_range=100000:65536
# What the roots hold besides mmdebstrap's apt variant: mount for the
# namespaces' mounts, passwd for alice (Debian 13's variant has no useradd),
# sudo for her installs, git for the clone.
readonly root_packages=mount,passwd,sudo,git,ca-certificates,procps

# --- inside a namespace (the script runs itself with --enter) -------------------

# Mounts what a Debian system has on ROOT and runs the command given there as
# root, entered as HOW: pivot, with ROOT made the mount namespace's root, as
# a machine's is; chroot, from this shell, which stays outside as process 1 of
# the PID namespace, as a machine's init does. The mounts are made in the
# namespace the caller made, and end with it.
enter() {
    local how=$1 root=$2
    shift 2
    # A mount point of its own: pivot_root needs one, and so does
    # unshare --mount inside the root.
    mount --rbind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --make-rslave "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
    local environment=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
                       LANG=C.UTF-8 TERM=dumb)
    case $how in
    pivot)
        cd "$root"
        mkdir -p .oldroot
        pivot_root . .oldroot
        umount -l /.oldroot
        cd /
        exec "${environment[@]}" "$@"
        ;;
    chroot) chroot "$root" "${environment[@]}" "$@" ;;
    esac
}

if [[ ${1:-} == --enter ]]; then
    enter "${@:2}"
    exit
fi

# --- outside -------------------------------------------------------------------

[[ $(id -u) -eq 0 ]] || die "run it as root: it makes Debian roots and mounts in them"
releases=("$@")
((${#releases[@]} > 0)) || releases=("${debian_releases[@]}")
for release in "${releases[@]}"; do
    [[ " ${debian_releases[*]} " == *" $release "* ]] || die "usage: $0 [${debian_releases[*]}]"
done
require_tools mmdebstrap lsns
archive=$(debian_archive)
security=$(debian_archive "$(debian_release)-security")
[[ -n $archive && -n $security ]] || die "this machine's apt sources name no archive, or no security archive, for $(debian_release)"

work=$(mktemp -d -t quillaby-package-roots.XXXXXX)
readonly logs_top=$top/build-package/package-roots
entered='' entered_namespace=''

# The step running now, with its namespace, ended; then the roots removed,
# but only if no namespace of theirs is left, whose mounts reach into them
# (/dev and /sys among them).
clean_up() {
    hold_signals_during_cleanup
    end_step
    if [[ -n $entered_namespace ]] && namespace_left "$entered_namespace"; then
        echo "package_roots.sh: a namespace of the roots' is still there (lsns -t mnt); $work is left as it is" >&2
    else
        rm -rf --one-file-system "$work" || true
    fi
    stop_watchdog
}
trap clean_up EXIT
exit_on_signals
start_watchdog 7200

namespace_left() { lsns -n -o NS -t mnt | grep -qx "$1"; }

# Ends the step's namespace: its unshare, whose child (process 1 of the PID
# namespace) is killed with it, and every process of the namespace with
# that; the mounts made in it go with its last process.
end_step() {
    [[ -n $entered ]] || return 0
    stop_group "$entered"
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        namespace_left "$entered_namespace" || break
        sleep 0.1
    done
    entered=''
}

# Runs the command given in ROOT, entered as HOW (pivot or chroot), in a
# mount and PID namespace of its own, as root; its output goes to LOG. Prints
# nothing; its status is the command's.
in_root() {
    local how=$1 root=$2 log=$3 status=0
    shift 3
    setsid unshare --mount --propagation private --pid --fork --kill-child \
        "$top/tests/package_roots.sh" --enter "$how" "$root" "$@" >"$log" 2>&1 </dev/null &
    entered=$!
    local child tries
    for ((tries = 0; tries < 100; tries++)); do
        child=$(pgrep -P "$entered" || true)
        [[ -z $child ]] || break
        sleep 0.05
    done
    entered_namespace=$(readlink "/proc/$child/ns/mnt" 2>/dev/null | tr -dc 0-9) || true
    wait "$entered" || status=$?
    end_step
    return "$status"
}

# Makes a fresh root of the release given in DIR, as a machine of it is
# installed, with alice owning the first subordinate ids and root none.
make_root() {
    local release=$1 root=$2 log=$3
    # shellcheck disable=SC2016 # the hooks' $1, the root, is mmdebstrap's
    mmdebstrap --variant=apt --include="$root_packages" \
        --customize-hook='printf "#!/bin/sh\nexit 101\n" >"$1/usr/sbin/policy-rc.d"; chmod +x "$1/usr/sbin/policy-rc.d"' \
        --customize-hook='cp /etc/resolv.conf "$1/etc/resolv.conf"' \
        --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash alice' \
        --customize-hook='grep -q "^alice:" "$1/etc/subuid" || chroot "$1" usermod --add-subuids 100000-165535 --add-subgids 100000-165535 alice' \
        --customize-hook='echo "alice ALL=(ALL) NOPASSWD: ALL" >"$1/etc/sudoers.d/alice"' \
        "$release" "$root" \
        "deb $archive $release main" "deb $archive $release-updates main" \
        "deb $security $release-security main" >"$log" 2>&1 || return 1
    git clone -q "$top" "$root/root/quillaby" || return 1
    git clone -q "$top" "$root/home/alice/quillaby" || return 1
    chroot "$root" chown -R alice: /home/alice/quillaby
}

# The subordinate ids of the root given are as the test wants them after its
# runs: alice's range first in each file and as it was, root's after it.
subids_as_wanted() {
    local root=$1 file
    for file in subuid subgid; do
        echo "/etc/$file: $(paste -sd ' ' "$root/etc/$file")"
        [[ $(head -n 1 "$root/etc/$file") == "alice:$alice_range" ]] || return 1
        grep -q '^root:' "$root/etc/$file" || return 1
    done
}

results=()
failed=0

# Records a step: its name, what was wanted, what happened, its seconds.
record() {
    local name=$1 wanted=$2 outcome=$3 seconds=$4
    results+=("$(printf '%-9s %-58s %-6s %-5s %5d s' "$release" "$name" "$wanted" "$outcome" "$seconds")")
    [[ $wanted == "$outcome" ]] || failed=1
    printf '%s: %s: %s (wanted %s) in %d s\n' "$release" "$name" "$outcome" "$wanted" "$seconds"
}

# Runs ./dev.sh package with the options given in ROOT, entered as HOW, as
# USER; records it, wanting WANTED (pass or fail). The dev.sh logs of a run
# that did not do as wanted are kept beside its output.
dev_package() {
    local root=$1 how=$2 user=$3 wanted=$4 log outcome=pass home
    shift 4
    home=/root
    [[ $user == root ]] || home=/home/$user
    log=$(tr -s ' -' - <<<"$how $user package $*")
    log=$logs/${log%-}.log
    SECONDS=0
    in_root "$how" "$root" "$log" runuser -u "$user" -- env HOME="$home" USER="$user" \
        bash -c 'cd ~/quillaby && exec timeout -k 10 "$0" ./dev.sh package "$@"' "$step_limit_s" "$@" \
        || outcome=fail
    local seconds=$SECONDS
    if [[ $outcome != "$wanted" && -d $root$home/quillaby/build-package/logs ]]; then
        cp -r "$root$home/quillaby/build-package/logs" "${log%.log}-logs"
    fi
    record "$how, $user: ./dev.sh package $*" "$wanted" "$outcome" "$seconds"
    LAST_LOG=$log LAST_SECONDS=$seconds
}

# The refusal where no user namespace can be made: soon, before anything is
# installed or built, with its cause (the phrase given) and the ways out.
refused() {
    local log=$1 seconds=$2 cause=$3 phrase
    for phrase in 'no user namespace' "$cause" 'unshare --user --map-root-user true' 'Ways out' \
        'FAILED at step: clean roots: no user namespaces here'; do
        grep -qF -- "$phrase" "$log" || { echo "$release: $log lacks: $phrase"; return 1; }
    done
    ! grep -qE 'dpkg-buildpackage|Installing' "$log" || { echo "$release: something was installed or built before the refusal"; return 1; }
    ((seconds <= refusal_limit_s)) || { echo "$release: the refusal came after $seconds s"; return 1; }
}

for release in "${releases[@]}"; do
    other=bookworm
    [[ $release != bookworm ]] || other=trixie
    logs=$logs_top/$release
    rm -rf "$logs"
    mkdir -p "$logs"
    root=$work/$release
    step "A fresh $release root, alice owning the first subordinate ids"
    SECONDS=0
    outcome=pass
    make_root "$release" "$root" "$logs/mmdebstrap.log" || outcome=fail
    record "made by mmdebstrap" pass "$outcome" "$SECONDS"
    [[ $outcome == pass ]] || continue
    echo "/etc/subuid: $(paste -sd ' ' "$root/etc/subuid"); /etc/subgid: $(paste -sd ' ' "$root/etc/subgid")"

    step "$release entered as a machine (pivot_root)"
    dev_package "$root" pivot root pass --test
    dev_package "$root" pivot root pass --test --release "$other"
    dev_package "$root" pivot alice pass --test --release "$other"
    # As in a container started without user namespaces: a namespace of its
    # own, allowed none below it.
    SECONDS=0
    log=$logs/pivot-no-user-namespaces-package-test.log
    outcome=pass
    in_root pivot "$root" "$log" env HOME=/root unshare --user --map-root-user sh -c \
        'echo 0 >/proc/sys/user/max_user_namespaces && cd /root/quillaby && exec ./dev.sh package --test' \
        && outcome=fail
    seconds=$SECONDS
    refused "$log" "$seconds" 'user.max_user_namespaces is 0' || outcome=fail
    record "none allowed (user.max_user_namespaces 0): refused at once" pass "$outcome" "$seconds"

    outcome=pass
    subids_as_wanted "$root" || outcome=fail
    record "alice's ids first and as they were, root's after" pass "$outcome" 0

    step "$release entered by chroot"
    for options in "--test" "--release $other"; do
        # shellcheck disable=SC2086 # the options' words
        dev_package "$root" chroot root fail $options
        outcome=pass
        refused "$LAST_LOG" "$LAST_SECONDS" 'in a chroot' || outcome=fail
        record "chroot: refused at once, saying why ($options)" pass "$outcome" "$LAST_SECONDS"
    done
    dev_package "$root" chroot root pass
done

printf '\n%s\n' "${results[@]}"
echo "Logs: $logs_top"
exit "$failed"
