"""The main window as a screen reader gets it over the accessibility bus (AT-SPI).

Run: /usr/bin/python3 tests/e2e/test_accessibility.py --app PATH [--artifacts DIR]
"""

import sys
import time
import unittest
from collections import namedtuple
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Accessible, wait_until  # noqa: E402
from tikmara_ui import TITLE  # noqa: E402

# Every control of each panel in reading order (top to bottom, then left to right):
# role and accessible name. Labels are named by their text; the fields have names
# of their own, since Qt would name each of them by its group box alone.
PANELS = {
    "系统计时": [
        ("label", "起始时间:"), ("text", "起始时间"),
        ("label", "终止时间:"), ("text", "终止时间"),
        ("label", "运行时间:"), ("text", "运行时间"),
        ("push button", "开始计时"), ("push button", "清空计时"),
    ],
    "倒计时": [
        ("label", "设定时间:"),
        ("text", "倒计时 时"), ("label", "时"),
        ("text", "倒计时 分"), ("label", "分"),
        ("text", "倒计时 秒"), ("label", "秒"),
        ("push button", "开始倒计时"),
    ],
    "定时关机": [
        ("label", "关机时间:"),
        ("text", "关机时间 时"), ("label", "时"),
        ("text", "关机时间 分"), ("label", "分"),
        ("text", "关机时间 秒"), ("label", "秒"),
        ("push button", "启动定时关机"),
    ],
    # The two live labels: date and time, then the uptime.
    "系统信息": [
        ("label", r"^  当前系统时间: "), ("label", r"^  系统运行时间: "),
    ],
}
MENU_BAR = ("主菜单", ["隐藏程序(H)", "检测更新(U)", "关于程式(A)"])

# Attributes that make a screen reader speak every change of an object.
LIVE_ATTRIBUTES = {"live", "container-live", "atomic", "container-atomic"}

Event = namedtuple("Event", "time sender path interface member detail")


class EventLog:
    """AT-SPI events as a screen reader receives them, after registering for them."""

    def __init__(self, a11y, kinds=("object:", "window:", "focus:")):
        from gi.repository import Gio, GLib
        self.a11y, self.events = a11y, []
        self._context = GLib.MainContext.default()
        self._sub = a11y.conn.signal_subscribe(
            None, None, None, None, None, Gio.DBusSignalFlags.NONE, self._received)
        a11y.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "AddMatch",
                            GLib.Variant("(s)", ("type='signal',path_namespace='/org/a11y'",)),
                            None, Gio.DBusCallFlags.NONE, 2000, None)
        # Programs send only the kinds of event that someone registered for.
        for kind in kinds:
            a11y.call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                      "org.a11y.atspi.Registry", "RegisterEvent", (kind,), "(s)")

    def _received(self, _conn, sender, path, interface, member, params):
        if not interface.startswith("org.a11y.atspi.Event."):
            return
        args = params.unpack()
        detail = args[0] if args and isinstance(args[0], str) else ""
        self.events.append(Event(time.monotonic(), sender, path,
                                 interface.rsplit(".", 1)[1], member, detail))

    def pump(self, seconds):
        """Receives events for that long; returns those that came meanwhile."""
        start, end = len(self.events), time.monotonic() + seconds
        while time.monotonic() < end:
            while self._context.iteration(False):
                pass
            time.sleep(0.01)
        return self.events[start:]

    def close(self):
        self.a11y.conn.signal_unsubscribe(self._sub)


def spoken_unasked(event, source):
    """Whether a screen reader would speak this event without the user asking."""
    if event.interface in ("Window", "Focus") or event.member == "Announcement":
        return True
    if event.member == "StateChanged" and event.detail == "focused":
        return True
    if event.member == "StateChanged" and event.detail == "showing":
        return source.role_name() in ("alert", "notification")
    # Changes are spoken for the object that has the focus, and for live regions.
    return "focused" in source.states() or bool(LIVE_ATTRIBUTES & set(source.attributes()))


def reading_order(panel, nodes):
    top = panel.extents().y

    def key(node):
        r = node.extents()
        return ((r.y + r.height // 2 - top) // 20, r.x)

    return sorted(nodes, key=key)


class AccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require_default_lang()
        cls.session = harness.class_session(cls, atspi=True)
        cls.app = cls.session.launch(harness.options.app, lang="zh_CN.UTF-8")
        cls.win = cls.session.wait_window(title=TITLE, pid=cls.app.pid, timeout=15)
        cls.root = cls.session.a11y.app(cls.app.pid)
        cls.frame = cls.root.find(role="frame", name=TITLE, timeout=5)

    def setUp(self):
        self.assertTrue(self.app.running(), f"program ended early: {self.app.stderr}")

    def test_roles_and_names(self):
        panels = self.frame.find_all(role="panel")
        self.assertEqual(sorted(p.name() for p in panels), sorted(PANELS), self.frame.dump())
        for panel in panels:
            with self.subTest(panel=panel.name()):
                seen = [(n.role_name(), n.name()) for n in reading_order(panel, panel.children())]
                want = PANELS[panel.name()]
                self.assertEqual([r for r, _ in seen], [r for r, _ in want], panel.dump())
                for (role, name), (_, pattern) in zip(seen, want):
                    if pattern.startswith("^"):
                        self.assertRegex(name, pattern, role)
                    else:
                        self.assertEqual(name, pattern, role)

        bar = self.frame.find(role="menu bar")
        self.assertEqual(bar.name(), MENU_BAR[0])
        self.assertEqual([i.name() for i in bar.find_all(role="menu item")], MENU_BAR[1])

    def test_countdown_end_announced_by_its_box(self):
        panel = self.frame.find(role="panel", name="倒计时")
        panel.find(role="text", name="倒计时 秒")._call(
            "org.a11y.atspi.EditableText", "SetTextContents", ("2",), "(s)")
        button = panel.find(role="push button", name="开始倒计时")
        log = EventLog(self.session.a11y)
        self.addCleanup(log.close)
        button.do_action("Press")
        events = log.pump(3.5)

        box = self.root.find(role="alert", name="提示", timeout=2)
        ok = box.find(role="push button")

        def close_box():
            ok.do_action("Press")
            wait_until(lambda: button.name() == "开始倒计时", 5, message="the box to close")

        self.addCleanup(close_box)
        self.assertEqual([n.name() for n in box.find_all(role="label")], ["倒计时时间已到!"])
        self.assertEqual(ok.name(), "确定")  # Qt's own translation, on a Chinese desktop

        def source(event):
            return Accessible(self.session.a11y, event.sender, event.path)

        ticks = [e for e in events if e.member == "TextChanged" and e.detail == "insert"
                 and source(e).name() == "倒计时 秒"]
        self.assertEqual(len(ticks), 2, "the field counts down 1, 0")
        shown = next((e for e in events if e.member == "StateChanged" and e.detail == "showing"
                      and source(e) == box), None)
        self.assertIsNotNone(shown, "the box was never shown")
        self.assertIn(("Window", "Activate", box),
                      [(e.interface, e.member, source(e)) for e in events])
        # Until the box shows, nothing outside it is spoken: not the ticks, nor the start.
        in_box = set(box.walk())
        early = [e for e in events if e.time < shown.time and source(e) not in in_box
                 and spoken_unasked(e, source(e))]
        self.assertEqual(early, [])

    def test_every_control_named(self):
        unnamed = [n for n in self.frame.walk()
                   if n.role_name() not in ("filler", "separator") and not n.name().strip()]
        self.assertEqual(unnamed, [], self.frame.dump())
        fields = [n.name() for n in self.frame.find_all(role="text")]
        self.assertEqual(len(fields), len(set(fields)), f"fields share names: {fields}")

    def test_ticks_announce_nothing(self):
        log = EventLog(self.session.a11y)
        self.addCleanup(log.close)
        events = log.pump(2.5)
        # The panel's labels are rewritten every second: the log does hear the program.
        changed = {e.path for e in events if e.member == "PropertyChange"}
        self.assertGreaterEqual(len(changed), 2, events)
        for event in events:
            with self.subTest(event=event):
                source = Accessible(self.session.a11y, event.sender, event.path)
                self.assertFalse(spoken_unasked(event, source),
                                 f"{source!r} {source.attributes()} {source.states()}")


if __name__ == "__main__":
    harness.main()
