"""Sizes of the Windows packages and the start-up under wine, beside the floor (the bare
Qt window of bench/floor) cross-built with the same static Qt. Run by windows-size.sh.

A start-up is the time from starting wine on the program to its window being mapped, in
one wine prefix that is already up (the first start of each is left out: it also starts
the prefix's services). Subjects alternate; the median of the rounds is reported.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "wine"))
from wine_session import WineSession  # noqa: E402

PROGRAM_TITLE_RE = r"^Tikmara \[测试版\]  Ver:"
FLOOR_TITLE = "Tikmara floor"


def start_once(session, exe, title=None, title_re=None):
    t0 = time.monotonic()
    app = session.launch_exe(exe, name=Path(exe).stem)
    try:
        session.wait_window(title=title, title_re=title_re, timeout=60)
        return (time.monotonic() - t0) * 1000
    finally:
        app.terminate()


def mb(path):
    return Path(path).stat().st_size / 1e6


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True, help="stripped tikmara.exe")
    ap.add_argument("--floor", required=True, help="stripped floor window")
    ap.add_argument("--zip", required=True)
    ap.add_argument("--setup", required=True)
    ap.add_argument("--qt", required=True, help="the static Qt's prefix (its name is shown)")
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--out", required=True)
    ap.add_argument("--artifacts", help="folder for the session's logs")
    a = ap.parse_args()
    # Started from the session's home folder.
    a.program, a.floor = str(Path(a.program).resolve()), str(Path(a.floor).resolve())

    times = {"program": [], "floor": []}
    with WineSession(artifacts=a.artifacts) as s:
        subjects = [("program", a.program, None, PROGRAM_TITLE_RE),
                    ("floor", a.floor, FLOOR_TITLE, None)]
        for _, exe, title, title_re in subjects:
            start_once(s, exe, title, title_re)  # warm-up
        for r in range(a.rounds):
            for name, exe, title, title_re in (subjects if r % 2 == 0 else subjects[::-1]):
                times[name].append(start_once(s, exe, title, title_re))
            print(f"round {r + 1}/{a.rounds}: program {times['program'][-1]:.0f} ms, "
                  f"floor {times['floor'][-1]:.0f} ms", file=sys.stderr)

    med = {k: statistics.median(v) for k, v in times.items()}
    lines = [
        f"Windows build, static Qt `{Path(a.qt).name}`; start-up under wine, median of "
        f"{a.rounds} rounds (window mapped, prefix already up).",
        "",
        "| | tikmara.exe | bare window (floor) |",
        "| --- | ---: | ---: |",
        f"| program, stripped | {mb(a.program):.2f} MB | {mb(a.floor):.2f} MB |",
        f"| portable zip | {mb(a.zip):.2f} MB | |",
        f"| installer | {mb(a.setup):.2f} MB | |",
        f"| start-up under wine | {med['program']:.0f} ms | {med['floor']:.0f} ms |",
    ]
    Path(a.out).write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
