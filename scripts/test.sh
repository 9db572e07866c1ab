#!/usr/bin/env bash
# Builds Tikmara with its tests (installing what is missing) and runs every test level.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh" test

# --- Windows (1/3): the static Qt (cached), tikmara.exe, the zip and the installer are
# built in the background while the Linux build runs; see scripts/windows/build.sh.
mkdir -p "$here/build-win"
win_log="$here/build-win/windows-build.log"
TIKMARA_WIN_JOBS=${TIKMARA_WIN_JOBS:-$(( $(nproc) / 2 + 1 ))} \
    setsid bash "$here/scripts/windows/build.sh" "$here/build-win" >"$win_log" 2>&1 &
win_build=$!
# If this script stops early, the background build stops with it.
trap 'kill -- -"$win_build" 2>/dev/null || true' EXIT
# --- end of Windows (1/3)

cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIKMARA_TESTS=ON
cmake --build "$here/build"

# --- Windows (2/3): the Linux tests run on a machine that builds nothing else.
if ! wait "$win_build"; then
    tail -n 40 "$win_log" >&2
    echo "test.sh: the Windows build failed; the whole log is $win_log" >&2
    exit 1
fi
# --- end of Windows (2/3)

# No test is run again: a test that fails now and then is a fault to find.
(cd "$here/build" && ctest --output-on-failure --timeout 300 -j "$(nproc)")

# Unit and form tests again, and the fuzz targets for a short fixed run, under
# AddressSanitizer and UndefinedBehaviorSanitizer: any report fails.
cd "$here"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"

# --- Windows (3/3): the Windows tests under wine: the unit and form tests, the program
# and the installer, each in a fresh private wine prefix.
ctest --test-dir "$here/build-win" --output-on-failure --timeout 300 -j 4
# --- end of Windows (3/3)
