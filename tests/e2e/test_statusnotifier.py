"""The notification icon on a StatusNotifierItem host (the D-Bus tray).

The host is gtk-sni-tray-standalone with its own watcher (Debian package
haskell-gtk-sni-tray-utils), on the session's private bus. It draws the icon and
the menu that the program describes over D-Bus; there is no double click.

Run: /usr/bin/python3 tests/e2e/test_statusnotifier.py --app PATH [--artifacts DIR]
"""

import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from tikmara_ui import CONFIRM_TEXT, END_TEXT, NO, OK, YES, Program, drawn_menu  # noqa: E402

HOST = "gtk-sni-tray-standalone"
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
           "org.kde.StatusNotifierWatcher")


def setUpModule():
    harness.require_default_lang()
    if not shutil.which(HOST):
        raise unittest.SkipTest(f"{HOST} missing: run scripts/deps.sh test")


def start_host(session, add_cleanup, attempts=3):
    """The host and its watcher on the session's bus and display, ended by the cleanup
    that it registers with add_cleanup; returns once the host is registered.

    Now and then the host dies at its start ("Pattern match failure" in its own
    code, seen under heavy load); it is then started again."""
    for attempt in range(1, attempts + 1):
        with open(session.artifact("sni-host.log"), "ab") as log:
            host = subprocess.Popen([HOST, "--watcher", "--bottom", "--end"],
                                    env=session.base_env(), stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
        add_cleanup(end_host, host)
        registered = wait_until(
            lambda: host.poll() is not None
            or watcher(session, "IsStatusNotifierHostRegistered") == "true",
            15, message="the host to register with its watcher")
        if registered and host.poll() is None:
            return host
        if attempt == attempts:
            raise AssertionError(f"{HOST} ended at its start {attempts} times "
                                 f"(status {host.returncode}); see sni-host.log")


def end_host(host):
    host.terminate()
    try:
        host.wait(5)
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()


def watcher_reply(session, prop):
    """A property of the watcher, as dbus-send prints it."""
    return subprocess.run(
        ["dbus-send", f"--bus={session.session_bus}", "--print-reply",
         f"--dest={WATCHER[0]}", WATCHER[1], "org.freedesktop.DBus.Properties.Get",
         f"string:{WATCHER[2]}", f"string:{prop}"],
        capture_output=True, text=True, timeout=10).stdout


def watcher(session, prop):
    """A property of the watcher with a single value (the reply's last word)."""
    out = watcher_reply(session, prop).strip()
    return out.splitlines()[-1].split()[-1] if out else None


def registered_items(session):
    return [line.split('"')[1] for line in
            watcher_reply(session, "RegisteredStatusNotifierItems").splitlines() if '"' in line]


def host_bar(session, host):
    """The host's bar, once it is mapped."""
    return wait_until(lambda: [w for w in session.windows() if w.pid() == host.pid], 5,
                      message="the host's bar")[0]


def drawn_icon(session, dock):
    """Where the host draws an icon in its bar dock: the middle of what is not
    background, or None."""
    g = dock.geometry()
    bar = session.screenshot().crop(*g)
    background = max(bar.colors().items(), key=lambda kv: kv[1])[0]
    xs, ys = [], []
    for y in range(bar.height):
        for x in range(bar.width):
            if bar.pixel(x, y) != background:
                xs.append(x)
                ys.append(y)
    # One icon, as wide as the bar is high at most: while the host still shows the
    # icon of an earlier program beside it, the middle of both would miss them.
    if not xs or max(xs) - min(xs) >= g.height:
        return None
    return g.x + (min(xs) + max(xs)) // 2, g.y + (min(ys) + max(ys)) // 2


class StatusNotifierTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, atspi=True)

    def items(self):
        return registered_items(self.session)

    def icon_point(self):
        return drawn_icon(self.session, self.dock)

    def setUp(self):
        # A host of each test's own: on a busy machine the host now and then keeps
        # drawing the icon of a program that has ended, beside the next one's.
        self.host = start_host(self.session, self.addCleanup)
        self.dock = host_bar(self.session, self.host)
        self.p = Program(self.session, harness.options.app)
        self.addCleanup(self.p.app.terminate)

    def hide(self, under_end_box=False):
        if under_end_box:
            return self.p.hide_under_end_box(self.hide)
        self.p.choose("隐藏程序(H)")
        self.p.wait_hidden()
        wait_until(self.items, 5, message="the icon to register with the watcher")
        self.assertEqual(self.session.tray_icons(), [], "no XEmbed icon beside it")
        return wait_until(self.icon_point, 5, message="the host to draw the icon")

    def host_menu(self, point):
        """Right click: the host shows the program's menu itself."""
        self.session.click(*point, button=3)
        menu = wait_until(lambda: [w for w in self.session.popups()
                                   if w.pid() == self.host.pid], 5,
                          message="the host's menu")[-1]
        self.assertEqual([w for w in self.session.popups() if w.pid() == self.p.app.pid], [],
                         "no second menu of the program's own")
        self.session.move_mouse(5, 5)
        g = menu.geometry()
        _, bands = drawn_menu(self.session, menu)
        # The screen point of each item, top to bottom.
        return [(g.x + g.width // 2, g.y + (top + bottom) // 2)
                for kind, top, bottom in bands if kind == "text"]

    def assert_restored(self):
        self.p.wait_shown()
        wait_until(lambda: not self.items(), 5, message="the icon to unregister")

    def test_left_click_restores(self):
        point = self.hide()
        self.session.click(*point)
        self.assert_restored()

    def test_menu_from_the_host(self):
        items = self.host_menu(self.hide())
        self.session.click(*items[0])  # 显示主窗体
        self.assert_restored()

    def test_exit_from_the_host_menu(self):
        items = self.host_menu(self.hide())
        self.session.click(*items[2])  # 退出计时器
        self.p.press(self.p.box(CONFIRM_TEXT), YES)
        self.assertEqual(self.p.app.wait(10), 0)
        wait_until(lambda: not self.items(), 5, message="the icon to unregister")

    def test_icon_works_while_a_box_is_open(self):
        """The end box opens while the window is hidden: the icon and its menu still
        work, and the window shown meanwhile takes input."""
        p = self.p
        self.session.click(*self.hide(under_end_box=True))
        self.assert_restored()
        p.assert_takes_a_click()

        items = self.host_menu(self.hide())
        self.session.click(*items[0])  # 显示主窗体
        self.assert_restored()
        p.assert_takes_a_click()

        items = self.host_menu(self.hide())
        self.session.click(*items[2])  # 退出计时器
        p.press(p.box(CONFIRM_TEXT), NO)
        wait_until(lambda: not p.boxes(CONFIRM_TEXT), 5, message="the question to close")
        self.assertTrue(p.app.running())
        self.assertTrue(self.items(), "the icon stays after No")
        p.press(p.box(END_TEXT), OK)
        wait_until(lambda: not p.boxes(END_TEXT), 5, message="the end box to close")


if __name__ == "__main__":
    harness.main()
