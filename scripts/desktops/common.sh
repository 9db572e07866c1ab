# shellcheck shell=bash
# Shared by scripts/desktops.sh and the desktop scripts (scripts/desktops/<desktop>.sh),
# inside a root made by scripts/other-release.sh. Sourced, not run.
#
#   desktops_prepare DESKTOP   installs what DESKTOP's script lists (--packages), what
#                              building needs, then builds the program's .deb from this
#                              tree with the release's Qt and installs it, as a user would
#   desktops_out DESKTOP       prints (and makes, empty) the folder for DESKTOP's
#                              screenshots and logs; the driver copies it out of the root
#   desktops_row D S M C SEEN RESULT   prints one result row for the driver's table
#
# Progress goes to standard error: standard output carries only the rows.

desktops_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib/apt.sh
. "$desktops_tree/scripts/lib/apt.sh"

desktops_prepare() {
    local desktop=$1 stamp=/var/lib/apt/periodic/tikmara-desktops-update pkgs
    # Package lists at most a day old.
    # Each step stops the preparation itself: the caller's && chain turns set -e off here.
    if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
        apt_get update >&2 || return
        mkdir -p "${stamp%/*}" && touch "$stamp"
    fi
    mapfile -t pkgs < <(bash "$desktops_tree/scripts/desktops/$desktop.sh" --packages)
    [ ${#pkgs[@]} -gt 0 ] || { echo "desktops: $desktop.sh lists no packages" >&2; return 1; }
    install_missing "${pkgs[@]}" || return
    bash "$desktops_tree/scripts/package.sh" install >&2
}

desktops_out() {
    local dir=$HOME/desktops-out/$1
    rm -rf --one-file-system "$dir"
    mkdir -p "$dir"
    echo "$dir"
}

desktops_row() {
    local IFS='|'
    echo "ROW|$*"
}
