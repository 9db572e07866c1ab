#!/usr/bin/env bash
# Fails when a C or C++ source of the project is not in its clang-format style
# (.clang-format); prints what clang-format would change. Exit 77 (skipped) without it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=${1:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "clang-format missing: run scripts/deps.sh test" >&2
    exit 77
fi
cd "$root"
if [ -e .git ]; then
    mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
    mapfile -t files < <(find src tests bench fuzz -name '*.c' -o -name '*.cpp' -o -name '*.h')
fi
"$format" --dry-run -Werror "${files[@]}"
echo "${#files[@]} files in style"
