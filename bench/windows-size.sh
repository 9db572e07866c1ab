#!/usr/bin/env bash
# The Windows build's size and its start-up under wine, beside the floor (bench/floor, a
# bare Qt window of the program's make-up) cross-built with the same static Qt and the
# same toolchain. A measurement, not a test: it prints the table and writes it to
# bench/windows-results.md.
#
#   bench/windows-size.sh [--rounds N]
#   TIKMARA_WIN_JOBS=N      build jobs (default: all cores)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

bash "$root/scripts/deps.sh" test
TIKMARA_WIN_TESTS=OFF bash "$root/scripts/windows/build.sh" "$here/build-win-tikmara" >&2
qt=$(bash "$root/scripts/windows/build-qt.sh" | tail -n1)

floor="$here/build-win-floor"
# Configured afresh when made with another Qt: CMake keeps a tree's first toolchain file.
if [ -f "$floor/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$qt/lib/cmake/Qt6/qt.toolchain.cmake" "$floor/CMakeCache.txt"; then
    rm -rf "$floor/CMakeCache.txt" "$floor/CMakeFiles"
fi
cmake -S "$here/floor" -B "$floor" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" >/dev/null
cmake --build "$floor" --parallel "${TIKMARA_WIN_JOBS:-$(nproc)}" >&2
x86_64-w64-mingw32-strip --strip-all -o "$floor/tikmara-floor-stripped.exe" "$floor/tikmara-floor.exe"

program=("$here"/build-win-tikmara/package/tikmara/tikmara.exe)
zip=("$here"/build-win-tikmara/tikmara-*-win64.zip)
setup=("$here"/build-win-tikmara/tikmara-*-win64-setup.exe)
/usr/bin/python3 "$here/windows_startup.py" --program "${program[0]}" \
    --floor "$floor/tikmara-floor-stripped.exe" --zip "${zip[0]}" --setup "${setup[0]}" \
    --qt "$qt" --out "$here/windows-results.md" "$@"
