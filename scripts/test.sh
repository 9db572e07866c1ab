#!/usr/bin/env bash
# Builds Tikmara with its tests (installing what is missing) and runs every test level.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh" test
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIKMARA_TESTS=ON
cmake --build "$here/build"
# No test is run again: a test that fails now and then is a fault to find.
(cd "$here/build" && ctest --output-on-failure --timeout 300 -j "$(nproc)")

# Unit and form tests again, and the fuzz targets for a short fixed run, under
# AddressSanitizer and UndefinedBehaviorSanitizer: any report fails.
cd "$here"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
