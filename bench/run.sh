#!/usr/bin/env bash
# Benchmarks: builds a Release build of the program and the floor (a bare Qt window
# of the same make-up), then measures both on private X servers (bench.py).
# Options go to bench.py: --rounds N, --long (also 600 stopwatch ticks), --sequential.
# Writes bench/results.md; with --readme also the table in docs/performance.md.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

readme=0
args=()
for a in "$@"; do
    if [ "$a" = --readme ]; then readme=1; else args+=("$a"); fi
done

bash "$root/scripts/deps.sh" test
cmake -S "$root" -B "$here/build-tikmara" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build-tikmara" --target tikmara
cmake -S "$here/floor" -B "$here/build-floor" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build-floor"

/usr/bin/python3 "$here/bench.py" --program "$here/build-tikmara/src/tikmara" \
    --floor "$here/build-floor/tikmara-floor" --out "$here/results.md" "${args[@]}"

if [ "$readme" = 1 ]; then
    /usr/bin/python3 - "$root/docs/performance.md" "$here/results.md" <<'PY'
import re, sys
readme, results = sys.argv[1], open(sys.argv[2]).read().strip()
text = open(readme).read()
begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
if begin not in text:
    sys.exit("docs/performance.md has no bench markers")
text = re.sub(re.escape(begin) + ".*?" + re.escape(end),
              lambda m: begin + "\n" + results + "\n" + end, text, flags=re.S)
open(readme, "w").write(text)
PY
fi
