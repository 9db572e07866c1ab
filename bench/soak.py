"""Soak run: the real program for a long while with everything going at once.

The stopwatch runs, a long countdown counts, a shutdown is armed (for an hour
ahead, against a logind mock on the session's private system bus: nothing can
reach the machine), and every 30 s the window is hidden into the notification
area (trayer) and restored. Reports the resident set size and thread count at
the start and the end, and how far the stopwatch and countdown drifted from the
wall clock.

Run: /usr/bin/python3 bench/soak.py --app build/src/tikmara [--minutes 10]
Not part of the test command.
"""

import argparse
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from test_shutdown import LOGIND, Bus  # noqa: E402
from tikmara_ui import Program, icon_centre  # noqa: E402

COUNTDOWN_HOURS = 5


def status(pid):
    fields = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text()
                  .splitlines() if ":" in line)
    return int(fields["VmRSS"].split()[0]), int(fields["Threads"])


def elapsed_seconds(text):
    h, m, s = map(int, re.findall(r"\d+", text))
    return h * 3600 + m * 60 + s


def main():
    minutes = harness.options.minutes
    with Session(tray=True, atspi=True, artifacts=harness.options.artifacts) as s:
        env = s.base_env()
        log = open(s.artifact("logind-mock.log"), "wb")
        mock = subprocess.Popen([sys.executable, "-m", "dbusmock", "--template", "logind"],
                                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)
        system = Bus(s.system_bus)
        wait_until(lambda: system.has_owner(LOGIND[0]), 10, message="the logind mock")
        try:
            p = Program(s, harness.options.app, env={"TZ": "UTC"})
            pid = p.app.pid

            def click(widget):
                r = widget.extents_in(p.win)
                p.win.click(r.x + r.width // 2, r.y + r.height // 2)

            def fill(fields, values):
                for field, value in zip(fields, values):
                    click(field)
                    s.key("Home", "shift+End")
                    s.type(str(value))
                    wait_until(lambda: field.text() == str(value), 3, message="field text")

            stopwatch = p.root.find(role="panel", name="系统计时", timeout=10)
            countdown = p.root.find(role="panel", name="倒计时", timeout=10)
            shutdown = p.root.find(role="panel", name="定时关机", timeout=10)
            cd_fields = sorted(countdown.find_all(role="text"), key=lambda a: a.extents().x)
            sd_fields = sorted(shutdown.find_all(role="text"), key=lambda a: a.extents().x)
            sw_fields = stopwatch.find_all(role="text")

            fill(cd_fields, (COUNTDOWN_HOURS, 0, 0))
            later = time.gmtime(time.time() + 3600)
            fill(sd_fields, (later.tm_hour, later.tm_min, later.tm_sec))
            click(countdown.find(role="push button", name="开始倒计时"))
            click(shutdown.find(role="push button", name="启动定时关机"))
            click(stopwatch.find(role="push button", name="开始计时"))
            started = time.monotonic()

            def readings():
                elapsed = [f.text() for f in sw_fields
                           if re.match(r"^\d+ 时 \d+ 分 \d+ 秒", f.text())]
                h, m, sec = (int(f.text()) for f in cd_fields)
                return (elapsed_seconds(elapsed[0]) if elapsed else None,
                        COUNTDOWN_HOURS * 3600 - (h * 3600 + m * 60 + sec))

            rss0, threads0 = status(pid)
            samples = [(0.0, rss0, threads0)]
            cycles = 0
            while time.monotonic() - started < minutes * 60:
                time.sleep(max(0.0, started + (cycles + 1) * 30 - time.monotonic() - 2))
                icon = p.hide()
                time.sleep(2)
                s.click(*icon_centre(icon))
                p.wait_shown()
                cycles += 1
                rss, threads = status(pid)
                samples.append((time.monotonic() - started, rss, threads))
                print(f"{samples[-1][0]:7.1f} s  RSS {rss} kB  threads {threads}", flush=True)
            wall = time.monotonic() - started
            stopwatch_s, countdown_s = readings()
            calls = [m for m, _ in system.mock_calls(*LOGIND)]
            rss1, threads1 = status(pid)
            # After the first cycle: the first hide loads the tray icon's code and pixmaps.
            base = samples[1][1] if len(samples) > 1 else rss0
            print(f"\nran {wall:.1f} s, {cycles} hide/restore cycles")
            print(f"RSS start {rss0} kB, after first cycle {base} kB, end {rss1} kB "
                  f"({100.0 * (rss1 - base) / base:+.2f} % since the first cycle)")
            print(f"threads start {threads0}, end {threads1}, "
                  f"max {max(t for _, _, t in samples)}")
            print(f"stopwatch {stopwatch_s} s, countdown {countdown_s} s counted, "
                  f"wall clock {wall:.1f} s")
            print(f"logind calls: {calls} (no PowerOff expected); running: {p.app.running()}")
            p.app.terminate()
        finally:
            system.close()
            mock.terminate()
            mock.wait(5)
            log.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the built program")
    parser.add_argument("--artifacts", help="folder for logs")
    parser.add_argument("--minutes", type=float, default=10.0)
    ns = parser.parse_args()
    ns.app = str(Path(ns.app).resolve())
    vars(harness.options).update(vars(ns))
    main()
