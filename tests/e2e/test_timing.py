"""The stopwatch, the countdown and the time entry fields in the real program.

Widgets are read through AT-SPI and driven with xdotool; the bell is seen as
the X server's XkbBellNotify (xkb_bell.py), the clipboards are served by xclip.

Run: /usr/bin/python3 tests/e2e/test_timing.py --app PATH [--artifacts DIR]
"""

import re
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from tikmara_ui import wait_panel_ticks  # noqa: E402

TITLE_RE = r"^Tikmara \["
NOT_STARTED, NOT_STOPPED = "尚未开始计时", "尚未停止计时"
STOPWATCH_IDLE, STOPWATCH_RUNNING = "开始计时", "停止计时"
COUNTDOWN_IDLE, COUNTDOWN_RUNNING = "开始倒计时", "停止倒计时"
# zh_CN: short date yyyy/M/d, time HH:mm:ss.
STAMP_RE = re.compile(r"^\d{4}/[1-9]\d?/[1-9]\d?  (\d\d):(\d\d):(\d\d)$")


class BellWatcher:
    """Counts the bells of the session's X server."""

    def __init__(self, session):
        self.count = 0
        self.proc = subprocess.Popen(
            [sys.executable, str(HERE / "xkb_bell.py")], env=session.base_env(),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, start_new_session=True)
        self._ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self._ready.wait(10):
            raise AssertionError("the bell watcher did not come up")

    def _read(self):
        for line in self.proc.stdout:
            if line.strip() == "ready":
                self._ready.set()
            elif line.strip() == "bell":
                self.count += 1

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.proc.stdout.close()


class TimingTest(unittest.TestCase):
    def setUp(self):
        harness.require_default_lang()
        self.s = Session(artifacts=harness.options.artifacts, atspi=True)
        self.s.__enter__()
        self.addCleanup(self.s.__exit__, None, None, None)
        self.app = self.s.launch(harness.options.app, lang="zh_CN.UTF-8")
        self.win = self.s.wait_window(title_re=TITLE_RE, pid=self.app.pid)
        self.root = self.s.a11y.app(self.app.pid)
        self.addCleanup(self._record_end)

    def _record_end(self):
        try:
            self.s.screenshot(f"{self._testMethodName}-end.png")
        except Exception:  # noqa: BLE001 - only a picture for the record
            pass

    # -- widgets

    def group(self, caption):
        """The texts (in reading order) and buttons (left to right) of a group box."""
        panel = self.root.find(role="panel", name=caption, timeout=10)
        texts = sorted(panel.find_all(role="text"), key=lambda a: (a.extents().y, a.extents().x))
        buttons = sorted(panel.find_all(role="push button"), key=lambda a: a.extents().x)
        return texts, buttons

    def click(self, accessible, where="centre", button=1):
        r = accessible.extents_in(self.win)
        x = r.x + (3 if where == "left" else r.width // 2)
        # xdotool's synchronous move waits for motion, so never aim at the same point
        # twice in a row.
        self._nudge = 1 - getattr(self, "_nudge", 0)
        self.win.click(x + self._nudge, r.y + r.height // 2, button=button)

    def wait_text(self, accessible, text, timeout=3):
        wait_until(lambda: accessible.text() == text, timeout,
                   message=f"{text!r} (reads {accessible.text()!r})")

    def wait_name(self, accessible, name, timeout=3):
        wait_until(lambda: accessible.name() == name, timeout,
                   message=f"{name!r} (reads {accessible.name()!r})")

    def box(self, title, text):
        """The open message box with this title, checked to show this text."""
        box = self.s.wait_window(title=title, pid=self.app.pid, timeout=5)
        self.root.find(role="label", name=text, timeout=5)
        return box

    def set_clipboard(self, selection, text):
        # xclip stays behind to serve the selection; the session ends it.
        subprocess.run(["xclip", "-selection", selection], input=text, text=True,
                       env=self.s.base_env(), check=True, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def clipboard(self, selection):
        return subprocess.run(["xclip", "-o", "-selection", selection], text=True,
                              capture_output=True, env=self.s.base_env(), timeout=10).stdout

    # -- tests

    def test_two_second_countdown(self):
        s = self.s
        fields, (start,) = self.group("倒计时")
        _, (stopwatch, _) = self.group("系统计时")
        bells = BellWatcher(s)
        self.addCleanup(bells.close)

        self.click(fields[2])
        s.type("2")
        self.wait_text(fields[2], "2")
        self.click(stopwatch)  # runs on under the end box
        self.click(start)
        started = time.monotonic()
        self.wait_name(start, COUNTDOWN_RUNNING)
        self.assertFalse(any(f.enabled() for f in fields), "fields disabled while running")
        self.wait_text(fields[2], "1", timeout=2)
        ticked = time.monotonic() - started

        box = self.box("提示", "倒计时时间已到!")
        ended = time.monotonic() - started
        self.assertGreater(ticked, 0.8)
        self.assertTrue(1.8 < ended < 3.0, f"end box after {ended:.2f} s")
        self.assertEqual(box.transient_for(), self.win.id)
        self.assertEqual([f.text() for f in fields], ["0", "0", "0"])
        self.assertTrue(all(f.enabled() for f in fields), "fields enabled behind the box")
        self.assertEqual(start.name(), COUNTDOWN_RUNNING)
        wait_until(lambda: bells.count == 1, 2, message=f"one bell (heard {bells.count})")
        wait_until(lambda: s.active_window() == box, 3, message="the box to be active")

        # The main window is blocked: neither a click nor the window manager's close
        # reaches it, while the stopwatch's timer keeps ticking.
        _, _, elapsed = self.group("系统计时")[0]
        self.click(start)
        self.win.close()
        seen = elapsed.text()
        wait_until(lambda: elapsed.text() != seen, 2, message="a stopwatch tick under the box")
        self.assertTrue(self.win.exists() and self.app.running(), "main window still there")
        self.assertEqual(start.name(), COUNTDOWN_RUNNING)
        self.assertTrue(box.exists())

        s.key("Return")
        box.wait_closed()
        self.wait_name(start, COUNTDOWN_IDLE)
        wait_until(lambda: s.active_window() == self.win, 3, message="activation given back")
        wait_panel_ticks(self.root)
        self.assertEqual(bells.count, 1)
        self.assertEqual([f.text() for f in fields], ["0", "0", "0"])
        self.assertTrue(self.app.running(), self.app.stderr)

    def test_stopwatch_start_stop_clear(self):
        (started, stopped, elapsed), (toggle, clear) = self.group("系统计时")
        self.assertEqual([started.text(), stopped.text(), elapsed.text()], [NOT_STARTED] * 3)
        self.assertFalse(any(t.enabled() for t in (started, stopped, elapsed)))

        self.click(toggle)
        self.wait_name(toggle, STOPWATCH_RUNNING)
        self.assertRegex(started.text(), STAMP_RE)
        self.assertEqual(stopped.text(), NOT_STOPPED)
        self.assertEqual(elapsed.text(), "0 时 0 分 0 秒 ")
        self.assertFalse(clear.enabled(), "clearing is off while running")
        self.wait_text(elapsed, "0 时 0 分 2 秒 ", timeout=3)

        self.click(toggle)
        self.wait_name(toggle, STOPWATCH_IDLE)
        at_stop = elapsed.text()
        self.assertIn(at_stop, ("0 时 0 分 2 秒 ", "0 时 0 分 3 秒 "))
        self.assertRegex(stopped.text(), STAMP_RE)
        h0, m0, s0 = map(int, STAMP_RE.match(started.text()).groups())
        h1, m1, s1 = map(int, STAMP_RE.match(stopped.text()).groups())
        between = ((h1 - h0) * 3600 + (m1 - m0) * 60 + (s1 - s0)) % 86400
        counted = int(at_stop.split()[4])
        self.assertLessEqual(abs(between - counted), 1, (started.text(), stopped.text(), at_stop))
        self.assertTrue(clear.enabled())
        wait_panel_ticks(self.root)
        self.assertEqual(elapsed.text(), at_stop, "stopped: no more ticks")

        self.click(clear)
        wait_until(lambda: [started.text(), stopped.text(), elapsed.text()] == [NOT_STARTED] * 3,
                   3, message="cleared fields")

    def test_typing_into_a_time_field(self):
        s = self.s
        fields, (start,) = self.group("倒计时")
        hours = fields[0]
        self.set_clipboard("clipboard", "99")

        # keys typed as xdotool sends them, and what the field then reads; a step whose
        # keys are to change nothing ends with keys that do, or its wait could pass before
        # its keys arrive
        steps = [
            # the selection made by the click survives the filtered keys, and the first
            # digit replaces it
            (lambda: (self.click(hours), s.type("a-: 5")), "5"),
            (lambda: s.type("1x-:.2"), "51.2"),
            (lambda: s.key("ctrl+v", "Left", "Left", "Delete"), "512"),
            (lambda: (s.key("Home"), s.type("7")), "7512"),
            (lambda: s.key("End", "BackSpace"), "751"),
            (lambda: (s.key("ctrl+a"), s.type("3")), "7513"),
            (lambda: s.key("Return", "Escape", "ctrl+z", "ctrl+BackSpace", "alt+q",
                           "BackSpace"), "751"),
            (lambda: (s.key("shift+Home", "ctrl+x", "End"), s.type("3")), "7513"),
            (lambda: s.key("End", "shift+Insert"), "751399"),  # a paste key types nothing
            (lambda: s.key(*["BackSpace"] * 6), "0"),
            (lambda: (s.key("BackSpace", "End"), s.type("6")), "06"),  # refilled again
            (lambda: s.key("BackSpace"), "0"),
        ]
        for n, (act, expected) in enumerate(steps):
            act()
            with self.subTest(step=n, expected=expected):
                self.wait_text(hours, expected)
        self.assertEqual(self.clipboard("clipboard"), "99", "Ctrl+X and Ctrl+C cut nothing")

        # A middle-click paste of the PRIMARY selection is not filtered (like the
        # context menu's paste); a negative number that arrives so is refused at start.
        self.click(fields[1])
        s.key("End")
        self.set_clipboard("primary", "-4")
        self.click(fields[1], where="left", button=2)
        wait_until(lambda: "-4" in fields[1].text(), 3, message=f"pasted: {fields[1].text()!r}")
        pasted = fields[1].text()
        self.click(start)
        box = self.box("Tikmara", f"'{pasted}' is not a valid integer value.")
        self.assertEqual(start.name(), COUNTDOWN_IDLE)
        s.key("Return")
        box.wait_closed()
        wait_panel_ticks(self.root)
        self.assertEqual([f.text() for f in fields], ["0", pasted, "0"])
        self.assertEqual(start.name(), COUNTDOWN_IDLE)
        self.assertTrue(all(f.enabled() for f in fields))


if __name__ == "__main__":
    harness.main()
