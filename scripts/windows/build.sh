#!/usr/bin/env bash
# Builds Tikmara for 64-bit Windows on Debian 12 or 13: one static tikmara.exe (version block,
# manifest and icon compiled in), a portable zip and an NSIS installer.
#
#   scripts/windows/build.sh [BUILD_DIR]        default BUILD_DIR: build-win
#   TIKMARA_WIN_TESTS=OFF                         leave out the tests (default ON)
#   TIKMARA_WIN_JOBS=N                            build jobs (default: all cores)
#   TIKMARA_SIGN_PKCS12=FILE                      sign tikmara.exe, the installer and the
#   TIKMARA_SIGN_PASSWORD=PASSWORD                uninstaller with this code-signing
#   TIKMARA_SIGN_TIMESTAMP_URL=URL                certificate, time-stamped when a RFC 3161
#                                                 server is given (scripts/windows/sign.sh)
#
# Installs what is missing (cross compilers, wine, nsis, python3; osslsigncode to sign), builds the
# static Qt once (scripts/windows/build-qt.sh, cached outside the build tree), then the
# program.
set -euo pipefail
. "$(dirname "$0")/../lib/apt.sh"
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build-win}
jobs=${TIKMARA_WIN_JOBS:-$(nproc)}
# The packages' files get the same modes whatever the caller's umask; their times are
# SOURCE_DATE_EPOCH, by default the commit's time (cmake/Reproducible.cmake).
umask 022

sign=OFF
need=(wine64 wine nsis python3)
if [ -n "${TIKMARA_SIGN_PKCS12:-}" ]; then
    # Checked now rather than at the end of a long build.
    [ -r "$TIKMARA_SIGN_PKCS12" ] || { echo "build.sh: cannot read $TIKMARA_SIGN_PKCS12" >&2; exit 1; }
    [ -n "${TIKMARA_SIGN_PASSWORD+set}" ] || { echo "build.sh: TIKMARA_SIGN_PASSWORD is not set" >&2; exit 1; }
    sign=ON
    need+=(osslsigncode)
fi
install_missing "${need[@]}"

qt=$(bash "$here/scripts/windows/build-qt.sh" | tail -n1)

# CMake keeps the toolchain file a build tree was first configured with: a tree made with
# another Qt (an older cache entry) is configured afresh.
if [ -f "$build/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$qt/lib/cmake/Qt6/qt.toolchain.cmake" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 \
    -DTIKMARA_TESTS="${TIKMARA_WIN_TESTS:-ON}" -DTIKMARA_SIGN=$sign
cmake --build "$build" --parallel "$jobs"

for f in "$build"/package/tikmara/tikmara.exe "$build"/tikmara-*-win64.zip "$build"/tikmara-*-win64-setup.exe; do
    [ -f "$f" ] || { echo "build.sh: missing $f" >&2; exit 1; }
    echo "$f ($(stat -c %s "$f") bytes)"
done
