#!/usr/bin/env bash
# Builds Tikmara for 64-bit Windows on Debian 12: one static tikmara.exe (version block,
# manifest and icon compiled in), a portable zip and an NSIS installer.
#
#   scripts/windows/build.sh [BUILD_DIR]        default BUILD_DIR: build-win
#   TIKMARA_WIN_TESTS=OFF                         leave out the tests (default ON)
#   TIKMARA_WIN_JOBS=N                            build jobs (default: all cores)
#
# Installs what is missing (cross compilers, wine, nsis), builds the static Qt once
# (scripts/windows/build-qt.sh, cached outside the build tree), then the program.
set -euo pipefail
. "$(dirname "$0")/../lib/apt.sh"
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build-win}
jobs=${TIKMARA_WIN_JOBS:-$(nproc)}

install_missing wine64 wine nsis

qt=$(bash "$here/scripts/windows/build-qt.sh" | tail -n1)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 \
    -DTIKMARA_TESTS="${TIKMARA_WIN_TESTS:-ON}"
cmake --build "$build" --parallel "$jobs"

for f in "$build"/package/tikmara/tikmara.exe "$build"/tikmara-*-win64.zip "$build"/tikmara-*-win64-setup.exe; do
    [ -f "$f" ] || { echo "build.sh: missing $f" >&2; exit 1; }
    echo "$f ($(stat -c %s "$f") bytes)"
done
