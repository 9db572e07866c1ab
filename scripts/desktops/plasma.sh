#!/usr/bin/env bash
# The KDE Plasma half of the real-desktop suite (scripts/desktops.sh), run as root inside
# a throwaway Debian root: Plasma 5.27 on Debian 12, 6.3 on Debian 13.
#
#   plasma.sh --packages        the Debian packages the root needs, one a line
#   plasma.sh [RELEASE] [--only wayland|x11]
#
# Every case gets a fresh session: its own Xvfb, its own session bus (dbus-run-session)
# and a private system bus carrying python3-dbusmock's logind, no systemd. Plasma starts
# as a display manager would start it (startplasma-wayland / startplasma-x11 and their
# boot without systemd: kwin, ksmserver, kded, plasmashell, the portal). On Wayland
# kwin_wayland draws into a window on the Xvfb (its X11 windowed backend), so pictures
# of the Xvfb show the session and xdotool's clicks reach kwin as real input.
#
# The program is started with plasmashell's environment (SESSION_MANAGER,
# WAYLAND_DISPLAY, QT_WAYLAND_RECONNECT...), as from the desktop. A logout is the call
# the logout screen makes once confirmed: ksmserver's logout(0, 0, 0) on 5.27,
# org.kde.Shutdown.logout on 6.3. The box is answered by a real click (placed from
# AT-SPI on X11, from kwin's own window record on Wayland, where a client does not know
# where its window is), AT-SPI's Press only where that fails (the row says which).
# What Plasma did is read from a dbus-monitor recording of the session bus: ksmserver's
# notice that a client cancelled the logout, Plasma 6's countdown for windows that did
# not close (its 取消注销 then clicked as a user would). The notification icon and the
# shutdown notice's button are found in plasmashell's AT-SPI tree and clicked for real.
#
# ROW lines go to standard output, the rest to standard error; pictures (the main window
# and the box under Plasma 6.3) and each session's logs to the driver's output folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)

packages() {
    # The desktop: kwin on Wayland and X11, ksmserver and plasmashell with its panel and
    # notification area, kded, the KDE portal, Breeze and the Qt platform theme.
    printf '%s\n' plasma-workspace plasma-desktop kwin-wayland kwin-x11 xwayland \
        xdg-desktop-portal-kde breeze plasma-integration
    # The Wayland session (startplasma-wayland, Qt 5's Wayland plugin) is a package of its
    # own where Plasma is on Qt 5, part of plasma-workspace after.
    # (apt-cache show answers 0 with nothing for a name that is only referenced.)
    if [ -n "$(apt-cache show --no-all-versions plasma-workspace-wayland 2>/dev/null \
                | sed -n 's/^Package: //p')" ]; then
        echo plasma-workspace-wayland
    fi
    # The program on Wayland, and the Chinese desktop it is made for.
    printf '%s\n' qt6-wayland fonts-noto-cjk locales
    # Driving it: a private X server, real input, screenshots, the buses and AT-SPI, the
    # logind mock, and setcap to drop kwin's capability.
    printf '%s\n' xvfb xauth xdotool imagemagick x11-utils dbus dbus-x11 python3 \
        python3-dbusmock python3-gi gir1.2-glib-2.0 at-spi2-core libcap2-bin procps
    # The countdown's bell: a sound server and the sound theme.
    bash "$here/scripts/desktops/bell.sh" --packages
}
if [ "${1:-}" = --packages ]; then
    packages
    exit 0
fi
case "${1:-}" in bookworm|trixie|"") shift $(($# > 0 ? 1 : 0)) ;; esac

[ "$(id -u)" -eq 0 ] || { echo "plasma.sh: run as root inside the throwaway root" >&2; exit 2; }
log() { echo "plasma.sh: $*" >&2; }

# The package built in this tree wins over one installed before (a rebuilt package can
# carry the same version, which apt would not install again).
deb=$(find "$here/build-package/deb" -maxdepth 1 -name 'tikmara_*.deb' 2>/dev/null | head -n1)
if [ -n "$deb" ]; then
    log "installing $deb"
    dpkg -i "$deb" >&2 || DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
        install -f -y >&2
elif ! dpkg-query -W -f='${Status}' tikmara 2>/dev/null | grep -q 'install ok installed'; then
    bash "$here/scripts/package.sh" install >&2
fi

# A file capability (cap_sys_resource on Debian 12's kwin_wayland and start_kdeinit) that
# a container cannot grant makes exec fail with EPERM; the root is throwaway.
for f in /usr/bin/kwin_wayland /usr/lib/*/libexec/kf5/start_kdeinit; do
    [ -e "$f" ] || continue
    if getcap "$f" 2>/dev/null | grep -q cap_sys_resource; then
        setcap -r "$f"
    fi
done
# ksmserver's XSMP socket lives here; nothing in the root creates it without systemd.
mkdir -p /tmp/.ICE-unix
chmod 1777 /tmp/.ICE-unix
# Pictures and each session's logs, where the driver collects them.
out=$(. "$here/scripts/desktops/common.sh" && desktops_out plasma)
status=0
python3 "$here/scripts/desktops/plasma-run.py" --out "$out" "$@" || status=$?
# The countdown's bell: the ring where KWin offers it, the sound theme's event elsewhere.
bash "$here/scripts/desktops/bell.sh" plasma "$out/bell" "$@" || status=$?
exit "$status"
