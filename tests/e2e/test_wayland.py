"""The real program as a native Wayland client.

The compositor is weston's headless backend in the session; Qt's wayland platform
plugin draws the window there. Nothing can click into it from outside, so the
program is read and driven through AT-SPI, as an assistive tool would. The
notification icon goes to a StatusNotifierItem host (an X client of the session's
X server, as the icon travels over D-Bus either way).

Run: /usr/bin/python3 tests/e2e/test_wayland.py --app PATH [--artifacts DIR]
"""

import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from test_statusnotifier import HOST, registered_items, start_host  # noqa: E402
from tikmara_ui import ABOUT_TEXT, GONE_OBJECT, OK, TITLE, open_boxes, wait_box  # noqa: E402

PLUGIN_GLOB = "qt6/plugins/platforms/libqwayland-generic.so"
CENTRAL_HEIGHT = 282


def setUpModule():
    harness.require_default_lang()
    if not shutil.which(HOST):
        raise unittest.SkipTest(f"{HOST} missing: run scripts/deps.sh test")
    if not list(Path("/usr/lib").glob(f"*/{PLUGIN_GLOB}")):
        raise unittest.SkipTest("Qt's Wayland plugin missing: run scripts/deps.sh test")


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, atspi=True)
        cls.wayland_env = cls.session.wayland()
        start_host(cls.session, cls.addClassCleanup)

    def setUp(self):
        s = self.session
        self.app = s.launch(harness.options.app, lang="zh_CN.UTF-8", env=self.wayland_env)
        self.addCleanup(self.app.terminate)
        self.root = s.a11y.app(self.app.pid)
        self.frame = self.root.find(role="frame", name=TITLE, timeout=15)
        wait_until(self.frame.showing, 5, message="the window to show")

    def tearDown(self):
        # Still the program's own output only: no warning from the platform plugin.
        self.assertTrue(self.app.running(), self.app.stderr)
        self.assertEqual(GONE_OBJECT.sub("", self.app.stderr), "")

    def item(self, name):
        return self.root.find(role="menu item", name=name, timeout=5)

    def panel(self):
        return sorted(a.name() for a in self.root.find_all(role="label")
                      if "系统" in (a.name() or ""))

    def test_window_and_panel(self):
        size = self.frame.extents()
        self.assertEqual(size.width, 432)
        self.assertGreater(size.height, CENTRAL_HEIGHT, "the menu bar above the panels")
        first = self.panel()
        self.assertEqual(len(first), 2, first)
        wait_until(lambda: self.panel() != first, 2.5, message="the panel to tick")

    def test_about_box(self):
        self.item("关于程式(A)").press_without_reply()
        box = wait_box(self.root, ABOUT_TEXT)
        box.find(role="push button", name_re=OK).do_action("Press")
        wait_until(lambda: not open_boxes(self.root, ABOUT_TEXT), 5,
                   message="the about box to close")

    def test_countdown_ends_with_its_box(self):
        seconds = self.root.find(role="text", name="倒计时 秒", timeout=5)
        seconds.set_text("1")
        start = self.root.find(role="push button", name="开始倒计时", timeout=5)
        started = time.monotonic()
        start.press_without_reply()
        box = wait_box(self.root, "倒计时时间已到!")
        self.assertGreaterEqual(time.monotonic() - started, 0.9, "not before its second")
        box.find(role="push button", name_re=OK).do_action("Press")
        wait_until(lambda: self.root.find_all(role="push button", name="开始倒计时"), 5,
                   message="the idle caption after OK")

    def test_hides_to_the_notification_area_and_back(self):
        self.item("隐藏程序(H)").press_without_reply()
        wait_until(lambda: not self.frame.showing(), 5, message="the window to go")
        items = wait_until(lambda: registered_items(self.session), 5,
                           message="the icon to register with the watcher")
        self.assertEqual(len(items), 1, items)
        # What the host sends for a left click.
        service, _, path = items[0].partition("/")
        subprocess.run(["dbus-send", f"--bus={self.session.session_bus}", "--print-reply",
                        f"--dest={service}", "/" + (path or "StatusNotifierItem"),
                        "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"],
                       check=True, capture_output=True, timeout=10)
        wait_until(self.frame.showing, 5, message="the window to come back")
        wait_until(lambda: not registered_items(self.session), 5,
                   message="the icon to unregister")


if __name__ == "__main__":
    harness.main()
