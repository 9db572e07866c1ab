#!/usr/bin/env bash
# Installs what building (and, with "test", testing) needs on Debian 12 or 13.
# Only missing packages are installed; apt-get runs through sudo when not root.
set -euo pipefail
. "$(dirname "$0")/lib/apt.sh"

build_pkgs=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
    # The bell: Qt's handles of the Wayland connection (QPA), the Wayland client library
    # and its scanner, and the sound theme's events through the sound server.
    qt6-base-private-dev libwayland-dev libcanberra-dev
    qt6-translations-l10n qt6-qpa-plugins libqt6svg6 fonts-noto-cjk xdg-utils
    dpkg-dev file scdoc
    # The session protocol (XSMP) that the program speaks itself on Wayland.
    libsm-dev libice-dev
)
test_pkgs=(
    xvfb xauth openbox xdotool xclip x11-utils x11-apps trayer
    dbus dbus-x11 python3 python3-dbusmock python3-gi at-spi2-core
    imagemagick librsvg2-bin desktop-file-utils appstream
    libx11-dev locales haskell-gtk-sni-tray-utils libxdamage1 libxtst6
    clang clang-format strace weston qt6-wayland
    # The look at other fonts and platform themes.
    fonts-wqy-microhei qt6-gtk-platformtheme
    # The bell played through a private sound server with a null sink.
    pulseaudio pulseaudio-utils libcanberra-pulse sound-theme-freedesktop
    lintian man-db groff-base
    # The Windows build and its tests (scripts/windows/): cross compilers, wine, NSIS.
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine nsis
    # Signing them, and the throwaway certificate of the signing test.
    osslsigncode openssl
)

# Names that differ between releases, chosen by what apt offers: Qt's SVG plugins (a
# package of their own from Qt 6.5, inside libqt6svg6 before), and with "test" the
# sanitizer runtime of the clang installed or to be installed (named by clang's major
# version). Fails while apt has no package lists yet, as on a fresh machine.
offered() { apt-cache show --no-all-versions "$1" >/dev/null 2>&1; }
clang_rt_pkg() {
    local dep=""
    if dpkg-query -W -f='${Status}' clang 2>/dev/null | grep -q 'install ok installed'; then
        dep=$(dpkg-query -W -f='${Depends}' clang)
    else
        dep=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: //p')
    fi
    dep=$(printf '%s\n' "$dep" | tr ',' '\n' | grep -oE '^ *clang-[0-9]+' | head -n1 | tr -d ' ')
    [ -n "$dep" ] && echo "libclang-rt-${dep#clang-}-dev"
}
release_pkgs() {
    offered qt6-base-dev || return 1
    if offered qt6-svg-plugins; then
        echo qt6-svg-plugins
    fi
    if [ "${1:-}" = test ]; then
        clang_rt_pkg || return 1
    fi
}

want=("${build_pkgs[@]}")
if [ "${1:-}" = test ]; then
    want+=("${test_pkgs[@]}")
fi
resolved=0
if rel=$(release_pkgs "${1:-}"); then
    # shellcheck disable=SC2206 # one package name a word
    want+=($rel)
    resolved=1
fi

install_missing "${want[@]}"

# Without package lists before, the names that differ are known now.
if [ "$resolved" -eq 0 ]; then
    rel=$(release_pkgs "${1:-}") || { echo "deps.sh: apt offers no Qt or no clang" >&2; exit 1; }
    # shellcheck disable=SC2086 # one package name a word
    install_missing $rel
fi

# Regional formats the tests switch between; zh_CN is the default desktop. Listed in
# locale.gen so a later locale-gen keeps them, built one by one with localedef, which is
# much quicker than rebuilding every locale listed there.
if [ "${1:-}" = test ]; then
    locales="zh_CN.UTF-8 zh_TW.UTF-8 en_US.UTF-8 en_GB.UTF-8 de_DE.UTF-8 ja_JP.UTF-8 ko_KR.UTF-8"
    have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
    for loc in $locales; do
        if [ -f /etc/locale.gen ] && ! grep -q "^$loc UTF-8" /etc/locale.gen; then
            if grep -q "^# *$loc UTF-8" /etc/locale.gen; then
                as_root sed -i "s/^# *$loc UTF-8/$loc UTF-8/" /etc/locale.gen
            else
                echo "$loc UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
            fi
        fi
        norm=$(echo "$loc" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
        if ! printf '%s\n' "$have" | grep -qx "$norm"; then
            as_root localedef -i "${loc%%.*}" -c -f UTF-8 -A /usr/share/locale/locale.alias "$loc"
        fi
    done
fi
