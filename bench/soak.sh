#!/usr/bin/env bash
# Ten minutes of the real program with every timer going (see soak.py); not a test.
# Usage: bench/soak.sh [build dir] [minutes]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
exec /usr/bin/python3 "$here/bench/soak.py" --app "$build/src/tikmara" \
    --artifacts "$build/soak" --minutes "${2:-10}"
