#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) on another Debian release, in a throwaway root
# made with debootstrap, so one machine can prove both Debian 12 and Debian 13. Root only.
#
#   scripts/other-release.sh [options] [-- command ...]
#     --release NAME   the release to run (default: bookworm on a trixie host and the
#                      other way round)
#     --sudo-user      run as an ordinary user with passwordless sudo, not as root
#     --root DIR       make the root in DIR, or use the one already there; it is kept
#     --keep           keep the root afterwards (its path is printed)
#     --no-cache       no package cache (default: downloaded packages are kept in
#                      ~/.cache/tikmara/other-release/NAME, for quicker reruns)
#     -- command ...   run this in the work tree instead of "bash scripts/test.sh"
#
# The work tree (tracked and untracked files, no ignored ones such as build trees) is
# copied into the root. Whatever way the script ends, it stops every process left
# running inside the root, unmounts what it mounted and, unless told to keep it, removes
# the root.
set -euo pipefail
# Read whole before it runs, so editing the script meanwhile cannot change a run.
{
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/apt.sh"

log() { echo "other-release: $*" >&2; }
die() { log "$*"; exit 2; }

release=""
as_user=0
root=""
keep=0
use_cache=1
cmd=(bash scripts/test.sh)
while [ $# -gt 0 ]; do
    case "$1" in
        --release) release=${2:?}; shift 2 ;;
        --sudo-user) as_user=1; shift ;;
        --root) root=${2:?}; keep=1; shift 2 ;;
        --keep) keep=1; shift ;;
        --no-cache) use_cache=0; shift ;;
        --) shift; [ $# -gt 0 ] && cmd=("$@"); break ;;
        -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"

. /etc/os-release
host=${VERSION_CODENAME:-}
if [ -z "$release" ]; then
    case "$host" in
        bookworm) release=trixie ;;
        trixie) release=bookworm ;;
        *) die "no default release for a '$host' host; pass --release" ;;
    esac
fi

# The mirror the host itself uses: the first Debian archive in its apt sources, and the
# security archive next to it, if any.
sources_uris() {
    {
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null \
            | awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }'
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { print $i; break } }'
    } | sed 's|/*$||'
}
mirror=$(sources_uris | grep -E '/debian$' | head -n1 || true)
security=$(sources_uris | grep -E '/debian-security$' | head -n1 || true)
[ -n "$mirror" ] || die "no Debian archive in the host's apt sources"

if ! command -v debootstrap >/dev/null; then
    log "installing debootstrap"
    install_missing debootstrap
fi

made_root=0
if [ -z "$root" ]; then
    root=$(mktemp -d "${TMPDIR:-/var/tmp}/tikmara-$release.XXXXXX")
    made_root=1
    # It becomes /: every user inside must reach it.
    chmod 755 "$root"
else
    mkdir -p "$root"
    root=$(cd "$root" && pwd)
fi
[ "$root" != / ] || die "refusing / as the root"
# One run at a time in a kept root: a second one's mounts would fail and its clean-up
# would end the first one's processes.
if [ "$made_root" -eq 0 ]; then
    exec 9>"$root.lock"
    if ! flock -n 9; then
        log "waiting for the other run in $root"
        flock 9
    fi
fi
# Downloaded packages are linked (or copied) into the root and back out afterwards,
# not mounted: apt locks its archive folder, and runs at the same time must not clash.
keep_debs() {
    local f
    for f in "$1"/*.deb; do
        [ -e "$f" ] && [ ! -e "$2/${f##*/}" ] || continue
        ln "$f" "$2/" 2>/dev/null || cp "$f" "$2/"
    done
}
cache=""
if [ "$use_cache" -eq 1 ]; then
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/tikmara/other-release/$release
    mkdir -p "$cache/debootstrap" "$cache/archives/partial"
fi

# Everything mounted below the root, deepest first.
mounts_below() {
    awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts \
        | awk '{ print length($0) " " $0 }' | sort -rn | cut -d' ' -f2-
}
procs_inside() {
    local p link
    for p in /proc/[0-9]*; do
        link=$(readlink "$p/root" 2>/dev/null) || continue
        if [ "$link" = "$root" ] || [ "${link#"$root"/}" != "$link" ]; then
            echo "${p#/proc/}"
        fi
    done
}
cleanup() {
    local status=$? pids m i
    trap - EXIT INT TERM HUP
    set +e
    for sig in TERM KILL; do
        pids=$(procs_inside)
        [ -n "$pids" ] || break
        log "stopping what is left in the root ($sig): $(echo $pids)"
        kill -"$sig" $pids 2>/dev/null
        for i in $(seq 50); do
            [ -z "$(procs_inside)" ] && break
            sleep 0.1
        done
    done
    for m in $(mounts_below); do
        umount "$m" 2>/dev/null || umount -l "$m" || log "could not unmount $m"
    done
    if [ -n "$cache" ] && [ -d "$root/var/cache/apt/archives" ]; then
        keep_debs "$root/var/cache/apt/archives" "$cache/archives"
    fi
    if [ -n "$(mounts_below)" ]; then
        log "still mounted below $root; not removing it"
        [ "$status" -ne 0 ] || status=1
    elif [ "$keep" -eq 1 ]; then
        log "root kept: $root"
    elif [ "$made_root" -eq 1 ] || [ -f "$root/.tikmara-other-release" ]; then
        rm -rf --one-file-system "$root"
    fi
    log "finished with status $status after $((SECONDS / 60)) min $((SECONDS % 60)) s"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ ! -f "$root/.tikmara-other-release" ]; then
    log "debootstrap $release from $mirror into $root"
    # Only what a person needs to clone and run the README's commands; scripts/deps.sh
    # installs the rest, as it would on a fresh machine.
    debootstrap --variant=minbase --include=ca-certificates,sudo \
        ${cache:+--cache-dir="$cache/debootstrap"} \
        "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 \
        || { tail -n 30 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; exit 1; }
    rm -f "$root.debootstrap.log"
    # The release's own sources, as an installed system has them.
    rm -f "$root/etc/apt/sources.list"
    {
        printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' \
            "$mirror" "$release" "$release"
        printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
        if [ -n "$security" ]; then
            printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' \
                "$security" "$release"
            printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
        fi
    } >"$root/etc/apt/sources.list.d/debian.sources"
    # No daemon started by a package's install script outlives the run.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    # The host's name, which the root shares, resolves there too (sudo looks it up).
    printf '127.0.1.1\t%s\n' "$(hostname)" >>"$root/etc/hosts"
    touch "$root/.tikmara-other-release"
fi

mount_private() { mount "$@"; mount --make-private "${@: -1}"; }
mount_private -t proc proc "$root/proc"
mount_private -t sysfs sysfs "$root/sys"
mount_private --bind /dev "$root/dev"
mount_private -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
mount_private -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount_private -t tmpfs -o mode=755 tmpfs "$root/run"
if [ -n "$cache" ]; then
    keep_debs "$cache/archives" "$root/var/cache/apt/archives"
fi

user=root
home=/root
if [ "$as_user" -eq 1 ]; then
    user=tester
    home=/home/$user
    if ! chroot "$root" id "$user" >/dev/null 2>&1; then
        chroot "$root" useradd --create-home --shell /bin/bash "$user"
        echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
        chmod 440 "$root/etc/sudoers.d/$user"
    fi
fi

# A fresh copy of the work tree each run, as a clone would give.
dest=$home/tikmara
rm -rf --one-file-system "${root:?}$dest"
mkdir -p "$root$dest"
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # A tracked file deleted in the work tree is not copied: the copy is the work tree
    # as it is.
    git -C "$here" ls-files -z --cached --others --exclude-standard \
        | (cd "$here" && while IFS= read -r -d '' f; do
               if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
           done) \
        | (cd "$here" && tar --null --no-recursion -T - -cf -) | tar -xf - -C "$root$dest" \
        || die "could not copy the work tree into $root$dest"
else
    tar -C "$here" --exclude='./build*' -cf - . | tar -xf - -C "$root$dest" \
        || die "could not copy the work tree into $root$dest"
fi
chroot "$root" chown -R "$user:" "$dest"

log "running '${cmd[*]}' on $release as $user"
set +e
# In the background and waited for, so that a signal ends the run (through the trap)
# at once rather than when the command ends.
chroot "$root" /usr/sbin/runuser -u "$user" -- /usr/bin/env -i \
    HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash TERM="${TERM:-dumb}" \
    LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${TIKMARA_QT_JOBS:+TIKMARA_QT_JOBS=$TIKMARA_QT_JOBS} \
    ${TIKMARA_WIN_JOBS:+TIKMARA_WIN_JOBS=$TIKMARA_WIN_JOBS} \
    /bin/bash -c 'cd "$HOME/tikmara" && exec "$@"' bash "${cmd[@]}" </dev/null &
wait $!
status=$?
set -e
log "'${cmd[*]}' on $release as $user ended with status $status"
exit "$status"
}
