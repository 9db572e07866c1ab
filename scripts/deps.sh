#!/usr/bin/env bash
# Installs what building (and, with "test", testing) needs on Debian 12.
# Only missing packages are installed; apt-get runs through sudo when not root.
set -euo pipefail

build_pkgs=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-translations-l10n fonts-noto-cjk xdg-utils
)
test_pkgs=(
    xvfb xauth openbox xdotool x11-utils x11-apps trayer
    dbus dbus-x11 python3 python3-dbusmock python3-gi
    imagemagick librsvg2-bin desktop-file-utils appstream
    libsm-dev libice-dev libx11-dev locales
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

# The end-to-end tests run the program in a Chinese and an English locale.
if [ "${1:-}" = test ]; then
    need_gen=0
    for loc in zh_CN.UTF-8 en_US.UTF-8; do
        norm=$(echo "$loc" | sed 's/UTF-8/utf8/')
        if ! locale -a 2>/dev/null | grep -qx "$norm"; then
            need_gen=1
            "${sudo[@]}" sed -i "s/^# *\($loc UTF-8\)/\1/" /etc/locale.gen
        fi
    done
    if [ $need_gen = 1 ]; then
        "${sudo[@]}" locale-gen
    fi
fi
