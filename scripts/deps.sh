#!/usr/bin/env bash
# Installs what building (and, with "test", testing) needs on Debian 12.
# Only missing packages are installed; apt-get runs through sudo when not root.
set -euo pipefail

build_pkgs=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
    qt6-translations-l10n qt6-qpa-plugins libqt6svg6 fonts-noto-cjk xdg-utils
    dpkg-dev file scdoc
)
test_pkgs=(
    xvfb xauth openbox xdotool xclip x11-utils x11-apps trayer
    dbus dbus-x11 python3 python3-dbusmock python3-gi at-spi2-core
    imagemagick librsvg2-bin desktop-file-utils appstream
    libsm-dev libice-dev libx11-dev locales haskell-gtk-sni-tray-utils libxdamage1 libxtst6
    clang clang-format libclang-rt-14-dev strace weston qt6-wayland
    lintian man-db groff-base
    # The Windows build and its tests (scripts/windows/): cross compilers, wine, NSIS.
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine nsis
    # Signing them, and the throwaway certificate of the signing test.
    osslsigncode openssl
)

want=("${build_pkgs[@]}")
if [ "${1:-}" = test ]; then
    want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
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
                "${sudo[@]}" sed -i "s/^# *$loc UTF-8/$loc UTF-8/" /etc/locale.gen
            else
                echo "$loc UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
            fi
        fi
        norm=$(echo "$loc" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
        if ! printf '%s\n' "$have" | grep -qx "$norm"; then
            "${sudo[@]}" localedef -i "${loc%%.*}" -c -f UTF-8 -A /usr/share/locale/locale.alias "$loc"
        fi
    done
fi
