#!/usr/bin/env bash
# The program on real desktops: GNOME Shell and KDE Plasma of Debian 12 and 13, each in a
# throwaway root of its own (scripts/other-release.sh), on Wayland and X11, with the
# window shown and hidden in the notification area: logouts answered 否 then 是, the
# notification-area icon, the notice before a scheduled shutdown. Root only; not part of
# the test command. Prints one table.
#
#   scripts/desktops.sh [options]
#     --release NAME   bookworm or trixie (repeatable; default both)
#     --desktop NAME   gnome or plasma (repeatable; default both, as far as the tree has them)
#     --out DIR        screenshots, logs and the table (default build-desktops/)
#     --jobs N         roots run at once (default 2)
#     --new-roots      make the roots again rather than reuse the cached ones
#     -- ARGS          passed on to each desktop script (e.g. --only wayland)
#
# Roots are cached in ~/.cache/tikmara/desktops/RELEASE-DESKTOP; the program's .deb is
# built in each from this work tree with that release's Qt and installed before the
# cases run. logind is a python-dbusmock mock on a private system bus in every session,
# the desktops run on buses of their own; nothing reaches the machine's system bus, so
# no case can log out or power off this machine.
set -euo pipefail
{
here=$(cd "$(dirname "$0")/.." && pwd)

log() { echo "desktops: $*" >&2; }
die() { log "$*"; exit 2; }

releases=()
desktops=()
out=$here/build-desktops
jobs=2
new_roots=0
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
        --release) releases+=("${2:?}"); shift 2 ;;
        --desktop) desktops+=("${2:?}"); shift 2 ;;
        --out) out=${2:?}; shift 2 ;;
        --jobs) jobs=${2:?}; shift 2 ;;
        --new-roots) new_roots=1; shift ;;
        --) shift; pass=("$@"); break ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
if [ ${#desktops[@]} -eq 0 ]; then
    # Every desktop this tree has a script for.
    for d in gnome plasma; do
        [ -f "$here/scripts/desktops/$d.sh" ] && desktops+=("$d")
    done
fi
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"
for d in "${desktops[@]}"; do
    [ -f "$here/scripts/desktops/$d.sh" ] || die "no scripts/desktops/$d.sh"
done

cache=${XDG_CACHE_HOME:-$HOME/.cache}/tikmara/desktops
mkdir -p "$cache" "$out"
out=$(cd "$out" && pwd)

# One release x desktop: the root made or reused, prepared, the cases run inside; the
# rows into $out/R-D.rows, the desktop's files into $out/R-D/.
run_one() {
    local release=$1 desktop=$2 root=$cache/$1-$2 status=0 start=$SECONDS
    if [ "$new_roots" -eq 1 ] && [ -d "$root" ]; then
        log "$release-$desktop: removing the cached root"
        rm -rf --one-file-system "$root"
    fi
    if [ -d "$root" ]; then
        log "$release-$desktop: reusing $root"
    else
        log "$release-$desktop: making $root"
    fi
    # The root's own copy of the tree runs both steps: what to install, then the cases.
    bash "$here/scripts/other-release.sh" --release "$release" --root "$root" -- \
        bash -c 'd=$1 && shift && . scripts/desktops/common.sh && desktops_prepare "$d" &&
                 exec bash "scripts/desktops/$d.sh" "$@"' \
        bash "$desktop" "$release" "${pass[@]}" \
        >"$out/$release-$desktop.stdout" 2>"$out/$release-$desktop.log" || status=$?
    grep '^ROW|' "$out/$release-$desktop.stdout" >"$out/$release-$desktop.rows" || true
    rm -rf "${out:?}/$release-$desktop"
    if [ -d "$root/root/desktops-out/$desktop" ]; then
        cp -r "$root/root/desktops-out/$desktop" "$out/$release-$desktop"
    fi
    if [ ! -s "$out/$release-$desktop.rows" ]; then
        echo "ROW|$desktop ($release)|-|-|all cases|no rows (status $status)|FAIL: see $release-$desktop.log" \
            >"$out/$release-$desktop.rows"
    fi
    log "$release-$desktop: status $status after $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"
}

pids=()
order=()
for desktop in "${desktops[@]}"; do
    for release in "${releases[@]}"; do
        order+=("$release-$desktop")
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
            wait -n || true
        done
        run_one "$release" "$desktop" &
        pids+=($!)
    done
done
for p in "${pids[@]}"; do
    wait "$p" || true
done

# The one table, in the order GNOME 43, 48, Plasma 5.27, 6.3.
{
    echo "| desktop | session | window | case | route / what was seen | result |"
    echo "|---|---|---|---|---|---|"
    for o in "${order[@]}"; do
        sed -e 's/|/ | /g' -e 's/^ROW | /| /' -e 's/$/ |/' "$out/$o.rows"
    done
} >"$out/table.md"
cat "$out/table.md"
fails=$(grep -c '| FAIL' "$out/table.md" || true)
log "finished after $((SECONDS / 60)) min $((SECONDS % 60)) s; ${fails} failing rows; files in $out"
[ "$fails" -eq 0 ]
}
