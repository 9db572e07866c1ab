#!/usr/bin/env bash
# GNOME half of scripts/desktops.sh: runs inside a root made for it.
#   gnome.sh --packages     the Debian packages this needs, one a line
#   gnome.sh RELEASE        the cases; ROW| lines on stdout, the rest on stderr
set -euo pipefail

packages() {
    cat <<'PKGS'
gnome-shell
gjs
gnome-session-bin
gnome-shell-extension-appindicator
gnome-settings-daemon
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
psmisc
imagemagick
PKGS
    # Qt's GTK platform theme: its own package where the release has one.
    if apt-cache show --no-all-versions qt6-gtk-platformtheme >/dev/null 2>&1; then
        echo qt6-gtk-platformtheme
    fi
}

if [ "${1:-}" = --packages ]; then
    packages
    exit 0
fi
echo "gnome.sh: not written yet" >&2
exit 1
