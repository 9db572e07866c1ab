#!/usr/bin/env bash
# Builds Tikmara with its tests (installing what is missing) and runs every test level:
# the Linux suite, the sanitizer suite and the Windows suite under wine. Every suite runs
# even when an earlier one fails; the last lines say how each went, and the exit status
# is 0 only when all passed.
#
#   scripts/test.sh                 everything
#   scripts/test.sh --no-windows    the Linux and sanitizer suites only (a quicker loop);
#                                   so does TIKMARA_TEST_WINDOWS=0
#   TIKMARA_TEST_JOBS=N             build and test jobs (default: all cores)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

windows=${TIKMARA_TEST_WINDOWS:-1}
for arg in "$@"; do
    case $arg in
        --no-windows) windows=0 ;;
        *) echo "usage: scripts/test.sh [--no-windows]" >&2; exit 2 ;;
    esac
done
jobs=${TIKMARA_TEST_JOBS:-$(nproc)}

bash "$here/scripts/deps.sh" test

summary=()
failed=0

# Runs ctest with the arguments, its output shown as it comes and kept in LOG, and adds
# the suite's line to the summary from ctest's own closing lines.
run_suite() {
    local name=$1 log=$2 rc=0
    shift 2
    mkdir -p "$(dirname "$log")"
    ctest "$@" 2>&1 | tee "$log" || rc=$?
    local total ran_failed skipped
    total=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests? failed out of ([0-9]+)$/\1/p' "$log")
    ran_failed=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of [0-9]+$/\1/p' "$log")
    skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
    if [ "$rc" -eq 0 ] && [ -n "$total" ]; then
        summary+=("$(printf '%-8s passed  %s tests, %s failed, %s skipped' \
            "$name" "$total" "$ran_failed" "$skipped")")
    elif [ -n "$total" ]; then
        summary+=("$(printf '%-8s FAILED  %s tests, %s failed, %s skipped (log: %s)' \
            "$name" "$total" "$ran_failed" "$skipped" "$log")")
        failed=1
    else
        summary+=("$(printf '%-8s FAILED  ctest exited with %s before a result (log: %s)' \
            "$name" "$rc" "$log")")
        failed=1
    fi
}

suite_not_built() {
    summary+=("$(printf '%-8s FAILED  not built (%s)' "$1" "$2")")
    failed=1
}

# --- Windows (1/3): the static Qt (cached), tikmara.exe, the zip and the installer are
# built in the background while the Linux build runs; see scripts/windows/build.sh.
if [ "$windows" != 0 ]; then
    mkdir -p "$here/build-win"
    win_log="$here/build-win/windows-build.log"
    TIKMARA_WIN_JOBS=${TIKMARA_WIN_JOBS:-$(( jobs / 2 + 1 ))} \
        setsid bash "$here/scripts/windows/build.sh" "$here/build-win" >"$win_log" 2>&1 &
    win_build=$!
    # If this script stops early, the background build stops with it.
    trap 'kill -- -"$win_build" 2>/dev/null || true' EXIT
fi
# --- end of Windows (1/3)

linux_built=1
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIKMARA_TESTS=ON \
    && cmake --build "$here/build" -j "$jobs" || linux_built=0

# --- Windows (2/3): the Linux tests run on a machine that builds nothing else.
windows_built=0
if [ "$windows" != 0 ]; then
    if wait "$win_build"; then
        windows_built=1
    else
        tail -n 40 "$win_log" >&2
        echo "test.sh: the Windows build failed; the whole log is $win_log" >&2
    fi
fi
# --- end of Windows (2/3)

# No test is run again: a test that fails now and then is a fault to find.
if [ "$linux_built" = 1 ]; then
    run_suite linux "$here/build/test-suite.log" \
        --test-dir "$here/build" --output-on-failure --timeout 300 -j "$jobs"
else
    suite_not_built linux "the build failed"
fi

# Unit and form tests again, and the fuzz targets for a short fixed run, under
# AddressSanitizer and UndefinedBehaviorSanitizer: any report fails.
cd "$here"
if cmake --preset asan && cmake --build --preset asan -j "$jobs"; then
    run_suite asan "$here/build-asan/test-suite.log" --preset asan -j "$jobs"
else
    suite_not_built asan "the build failed"
fi

# --- Windows (3/3): the Windows tests under wine: the unit and form tests, the program
# and the installer, each in a fresh private wine prefix.
if [ "$windows" = 0 ]; then
    summary+=("$(printf '%-8s skipped (--no-windows)' windows)")
elif [ "$windows_built" = 1 ]; then
    run_suite windows "$here/build-win/test-suite.log" \
        --test-dir "$here/build-win" --output-on-failure --timeout 300 -j 4
else
    suite_not_built windows "the build failed, see $win_log"
fi
# --- end of Windows (3/3)

echo
echo "test.sh: suites"
printf '  %s\n' "${summary[@]}"
exit "$failed"
