# shellcheck shell=bash
# Installing packages, shared by the scripts (sourced, not run): apt-get as root, through
# sudo when not root, never asking a question and waiting for another apt to finish.
#
#   as_root CMD...           runs CMD as root
#   apt_get ARGS...          apt-get, non-interactive, waiting up to 15 min for the lock
#   have_pkg PKG             true when PKG is installed
#   install_missing PKG...   installs those of PKGs that are not installed (and only them)
#
# Progress goes to standard error, so a script's standard output stays its own.

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

apt_get() {
    # sudo resets the environment: the variable is handed to sudo itself, which sets it
    # for the command.
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"
    else
        sudo DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"
    fi
}

have_pkg() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

install_missing() {
    local p missing=()
    for p in "$@"; do
        have_pkg "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "Installing: ${missing[*]}" >&2
    apt_get update >&2
    apt_get install -y --no-install-recommends "${missing[@]}" >&2
}
