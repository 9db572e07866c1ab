"""The main window as the window manager and the user see it.

Run: /usr/bin/python3 tests/e2e/test_window.py --app PATH [--artifacts DIR] [--title T]
"""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, Window, wait_until  # noqa: E402
from tikmara_ui import TITLE  # noqa: E402
CLIENT_W, CLIENT_H = 432, 282
MENU_BAR_RANGE = range(18, 31)  # menu bar height depends on the font

LABEL1_RE = re.compile(r"^  系统运行时间: (0|[1-9]\d*) 时 (0|[1-9]\d?) 分 (0|[1-9]\d?) 秒$")
# zh_CN: short date yyyy/M/d, time HH:mm:ss on the 24-hour clock.
LABEL2_RE = re.compile(
    r"^  当前系统时间: (\d{4})/([1-9]\d?)/([1-9]\d?)  (\d\d):(\d\d):(\d\d)    $")


def uptime_seconds():
    # Both count from boot, including time asleep; the label's count does not wrap.
    return int(float(Path("/proc/uptime").read_text().split()[0]))


class MainWindowTest(unittest.TestCase):
    """One start of the program, looked at from outside."""

    @classmethod
    def setUpClass(cls):
        cls.title = harness.options.title
        harness.require_default_lang()
        cls.session = harness.class_session(cls, atspi=True)
        cls.app = cls.session.launch(harness.options.app, lang="zh_CN.UTF-8")
        cls.addClassCleanup(cls._save_end_state)

        # Watch the placement from the first moment the window manager has
        # the window, to see any jump after it became visible.
        cls.win = wait_until(lambda: next(iter(cls.session.find_windows(pid=cls.app.pid)), None),
                             15, interval=0.005, message="the program's first window")
        cls.shown_at = time.monotonic()
        cls.placements = []
        while time.monotonic() - cls.shown_at < 1.0:
            try:
                if cls.win.wm_state() == "normal":
                    cls.placements.append(cls.win.frame_geometry())
            except LookupError:
                break
        cls.win = cls.session.wait_window(title=cls.title, pid=cls.app.pid, timeout=5)
        cls.root = cls.session.a11y.app(cls.app.pid)
        cls.frame = cls.root.find(role="frame", name=cls.title, timeout=5)

    @classmethod
    def _save_end_state(cls):
        try:
            cls.session.screenshot("screen-at-end.png")
        except Exception:  # noqa: BLE001 - only a picture for the record
            pass

    def setUp(self):
        self.assertTrue(self.app.running(), f"program ended early: {self.app.stderr}")

    def menu_bar_height(self):
        bar = self.frame.find(role="menu bar")
        ext, client = bar.extents(), self.win.geometry()
        self.assertEqual((ext.x, ext.y, ext.width), (client.x, client.y, client.width),
                         "the menu bar spans the top of the window")
        return ext.height

    def test_title_and_only_window(self):
        self.assertEqual(self.session.find_windows(pid=self.app.pid), [self.win])
        self.assertEqual(self.win.title(), self.title)
        # The class a desktop matches the window to its entry by (StartupWMClass).
        self.assertEqual(self.win.wm_class()[1], "Tikmara")

    def test_client_area_below_menu_bar(self):
        g = self.win.geometry()
        bar = self.menu_bar_height()
        self.assertIn(bar, MENU_BAR_RANGE)
        self.assertEqual((g.width, g.height), (CLIENT_W, CLIENT_H + bar),
                         f"client area {CLIENT_W}x{CLIENT_H} below a {bar} px menu bar")

    def test_not_resizable(self):
        g = self.win.geometry()
        hints = self.win.normal_hints()
        self.assertIsNotNone(hints, "WM_NORMAL_HINTS is set")
        self.assertEqual(hints.min_size, (g.width, g.height))
        self.assertEqual(hints.max_size, (g.width, g.height))
        self.assertNotIn("RESIZE", self.win.allowed_actions())
        # A resize request through the window manager does not stick.
        self.session.xdotool("windowsize", str(self.win.id), "600", "400")
        time.sleep(0.3)
        self.assertEqual(self.win.geometry()[2:], g[2:])

    def test_cannot_maximize(self):
        motif = self.win.motif_hints()
        self.assertIsNotNone(motif, "_MOTIF_WM_HINTS is set")
        self.assertTrue("maximize" not in motif.decorations or "maximize" not in motif.functions,
                        f"Motif hints offer maximize: {motif}")
        self.assertFalse({"MAXIMIZE_HORZ", "MAXIMIZE_VERT"} & self.win.allowed_actions())

        before = self.win.frame_geometry()
        frame_top = before.y + self.win.frame_extents().top // 2
        attempts = [
            ("_NET_WM_STATE request", lambda: self.send_maximize()),
            ("title bar double click",
             lambda: self.session.click(before.x + before.width // 2, frame_top, count=2)),
        ]
        for what, attempt in attempts:
            with self.subTest(what):
                attempt()
                time.sleep(0.4)
                self.assertFalse({"MAXIMIZED_HORZ", "MAXIMIZED_VERT"} & self.win.net_wm_state())
                self.assertEqual(self.win.frame_geometry(), before)

    def send_maximize(self):
        with self.session.x() as x:
            horz, vert = x.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), x.atom("_NET_WM_STATE_MAXIMIZED_VERT")
            x.client_message(self.win.id, "_NET_WM_STATE", [1, horz, vert, 1])  # 1 = add

    def test_centred_without_jump(self):
        f = self.win.frame_geometry()
        sw, sh = self.session.screen_size()
        self.assertLessEqual(abs(f.x - (sw - f.width) / 2), 1, f"frame {f} on {sw}x{sh}")
        self.assertLessEqual(abs(f.y - (sh - f.height) / 2), 1, f"frame {f} on {sw}x{sh}")
        moves = sorted(set(self.placements), key=self.placements.index)
        self.assertEqual(moves[-1:], [f], "placement seen while visible")
        self.assertEqual(len(moves), 1, f"the window moved after it was shown: {moves}")

    def test_system_info_labels_live(self):
        group = self.frame.find(name="系统信息", timeout=2)
        labels = sorted(group.find_all(role="label"), key=lambda a: a.extents().x)
        self.assertEqual(len(labels), 2, group.dump())
        label2, label1 = labels  # Label2 (date and time) stands left of Label1 (uptime)

        def live():
            t1, t2 = label1.text(), label2.text()
            return (t1, t2) if LABEL1_RE.match(t1) and LABEL2_RE.match(t2) else None

        left = max(0.2, 2.0 - (time.monotonic() - self.shown_at))
        wait_until(live, left, message="Label1 and Label2 to show uptime and time")

        # Over the next seconds both change, and always agree with the clocks.
        seen1, seen2 = set(), set()
        pictures = []
        deadline = time.monotonic() + 2.3  # three texts a second apart
        while time.monotonic() < deadline:
            up_before = uptime_seconds()
            now_before = self.local_time()
            t1, t2 = label1.text(), label2.text()
            up_after, now_after = uptime_seconds(), self.local_time()
            m1, m2 = LABEL1_RE.match(t1), LABEL2_RE.match(t2)
            self.assertTrue(m1, f"Label1 {t1!r}")
            self.assertTrue(m2, f"Label2 {t2!r}")
            h, m, s = map(int, m1.groups())
            self.assertLessEqual(max(m, s), 59, t1)
            self.assertTrue(up_before - 2 <= h * 3600 + m * 60 + s <= up_after,
                            f"Label1 {t1!r} against uptime {up_before}..{up_after} s")
            shown = tuple(map(int, m2.groups()))
            self.assertTrue(self.seconds_between(now_before, shown) >= -2
                            and self.seconds_between(shown, now_after) >= 0,
                            f"Label2 {t2!r} against local time {now_before}..{now_after}")
            seen1.add(t1)
            if t2 not in seen2:
                seen2.add(t2)
                pictures.append(self.win.screenshot())
            time.sleep(0.1)
        self.assertGreaterEqual(len(seen1), 2, f"Label1 was not rewritten: {seen1}")
        self.assertGreaterEqual(len(seen2), 2, f"Label2 was not rewritten: {seen2}")

        # What is drawn changes too, inside each label.  A picture is taken
        # whenever Label2's text changed; it may already show the next second,
        # so the first one is compared with all later ones.
        self.win.screenshot("window.png")
        for name, label in (("Label1", label1), ("Label2", label2)):
            r = label.extents_in(self.win)
            with self.subTest(name):
                first, *later = (p.crop(*r) for p in pictures)
                self.assertFalse(first.is_uniform(), f"{name} shows no text at {r}")
                self.assertTrue(any(p != first for p in later),
                                f"{name} was not repainted at {r} in {len(pictures)} pictures")

    def local_time(self):
        # Asked in the program's own environment, so a TZ of ours cannot differ.
        out = self.session.run_x(["date", "+%Y %m %d %H %M %S"]).stdout
        return tuple(map(int, out.split()))

    @staticmethod
    def seconds_between(a, b):
        """b - a in seconds, for (Y, M, D, h, m, s) tuples of local time."""
        return time.mktime((*b, 0, 0, -1)) - time.mktime((*a, 0, 0, -1))


class ScaledWindowTest(unittest.TestCase):
    """At twice the scale the window keeps its logical layout, twice as large."""

    def test_scale_factor_two(self):
        with Session(artifacts=harness.options.artifacts) as session:
            app = session.launch(harness.options.app, lang="zh_CN.UTF-8",
                                 env={"QT_SCALE_FACTOR": "2"})
            win = session.wait_window(title=harness.options.title, pid=app.pid, timeout=10)
            g = win.geometry()
            self.assertEqual(g.width, 2 * CLIENT_W)
            self.assertIn(g.height // 2 - CLIENT_H, MENU_BAR_RANGE)
            self.assertEqual(g.height % 2, 0, f"client {g} is not an exact double")
            f = win.frame_geometry()
            sw, sh = session.screen_size()
            self.assertLessEqual(abs(f.x - (sw - f.width) / 2), 1, f"frame {f} on {sw}x{sh}")
            self.assertLessEqual(abs(f.y - (sh - f.height) / 2), 1, f"frame {f} on {sw}x{sh}")
            win.screenshot("window-scale2.png")


class WithoutWindowManagerTest(unittest.TestCase):
    """With nobody to frame it, the window itself is centred, at its fixed size."""

    def test_centred_and_fixed(self):
        with Session(wm=False, artifacts=harness.options.artifacts) as session:
            app = session.launch(harness.options.app, lang="zh_CN.UTF-8")
            win = wait_until(lambda: self.mapped_top_level(session, app.pid), 10,
                             message="the program's window mapped")
            g = win.geometry()
            sw, sh = session.screen_size()
            self.assertEqual(g.width, CLIENT_W)
            self.assertLessEqual(abs(g.x - (sw - g.width) / 2), 1, f"client {g} on {sw}x{sh}")
            self.assertLessEqual(abs(g.y - (sh - g.height) / 2), 1, f"client {g} on {sw}x{sh}")
            hints = win.normal_hints()
            self.assertEqual((hints.min_size, hints.max_size), ((g.width, g.height),) * 2)

    @staticmethod
    def mapped_top_level(session, pid):
        """Nobody keeps a client list: the root's own children are looked through."""
        with session.x() as x:
            for xid in x.children(x.root):
                try:
                    viewable, override = x.attributes(xid)
                except LookupError:
                    continue
                win = Window(session, xid)
                if viewable and not override and win.title() == harness.options.title \
                        and win.pid() == pid:
                    return win
        return None


if __name__ == "__main__":
    harness.main([("--title", {"default": TITLE, "help": "expected window title"})])
