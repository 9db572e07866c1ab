#!/usr/bin/env bash
# The GNOME half of scripts/desktops.sh, run inside a root made for it with the program
# installed. Rows (ROW|...) on standard output, everything else on standard error.
#   gnome.sh --packages           the Debian packages it needs, one a line
#   gnome.sh RELEASE [OPTIONS]    the cases (OPTIONS: --only wayland|x11, --mode shown|hidden)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages() {
    cat <<'PKGS'
gnome-shell
gjs
gnome-session-bin
gnome-shell-extension-appindicator
xdg-desktop-portal
xdg-desktop-portal-gnome
xdg-desktop-portal-gtk
xwayland
xvfb
xauth
x11-utils
xdotool
dbus
dbus-x11
at-spi2-core
gir1.2-atspi-2.0
python3-gi
python3-dbus
python3-dbusmock
libglib2.0-bin
dconf-cli
dconf-gsettings-backend
libgl1-mesa-dri
adwaita-icon-theme
fonts-noto-cjk
qt6-wayland
locales
procps
PKGS
    # Qt's GTK platform theme, as GNOME's Qt programs get it: its own package where the
    # release has one.
    if apt-cache show --no-all-versions qt6-gtk-platformtheme >/dev/null 2>&1; then
        echo qt6-gtk-platformtheme
    fi
    # The countdown's bell: a sound server and the sound theme.
    bash "$here/bell.sh" --packages
}

if [ "${1:-}" = --packages ]; then
    packages
    exit 0
fi
release=${1:?usage: gnome.sh RELEASE [--only wayland|x11] [--mode shown|hidden]}
shift
# shellcheck source=common.sh
. "$here/common.sh"
out=$(desktops_out gnome)
status=0
python3 "$here/gnome-run.py" "$release" "$out" "$@" || status=$?
# The countdown's bell: the ring on GNOME 47 and later, the sound theme's event before.
bash "$here/bell.sh" gnome "$out/bell" "$@" || status=$?
exit "$status"
