"""The scheduled shutdown in the real program, asking a logind mock.

The session's private system bus carries python3-dbusmock's logind template
and nothing else; the private session bus has no session manager, so logind is
the backend. The shutdown time is set a few seconds ahead through the keyboard,
armed with a click, and the mock must see exactly one PowerOff(true). While
armed, the program holds logind's "idle" lock (there is no portal on the
session bus), and lets go of it when it fires.

Run: /usr/bin/python3 tests/e2e/test_shutdown.py --app PATH [--artifacts DIR]
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402

LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1")
IDLE, ARMED = "启动定时关机", "取消定时关机"
LEAD_SECONDS = 6  # time to fill three fields and click before the target comes
HELD = ("idle", "Tikmara", "等待定时关机", "block")


class Bus:
    """A plain client of one of the session's private buses (never a default bus)."""

    def __init__(self, address):
        from gi.repository import Gio
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, name, path, iface, method, args=None, signature=None):
        from gi.repository import GLib, Gio
        params = GLib.Variant(signature, args) if signature else None
        return self.conn.call_sync(name, path, iface, method, params, None,
                                   Gio.DBusCallFlags.NO_AUTO_START, 3000, None).unpack()

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", (name,), "(s)")[0]

    def inhibitors(self):
        got = self.call(*LOGIND, "org.freedesktop.login1.Manager", "ListInhibitors")[0]
        return [tuple(i[:4]) for i in got]

    def mock_calls(self, name, path):
        got = self.call(name, path, "org.freedesktop.DBus.Mock", "GetCalls")[0]
        return [(method, list(args)) for _, method, args in got]

    def close(self):
        self.conn.close_sync(None)


class ScheduledShutdownTest(unittest.TestCase):
    def setUp(self):
        harness.require_default_lang()
        self.session = Session(artifacts=harness.options.artifacts, atspi=True)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        env = self.session.base_env()
        # Only the session's own buses, whatever our environment holds.
        self.assertTrue(self.session.system_bus.startswith("unix:"), self.session.system_bus)
        self.assertNotEqual(self.session.system_bus, self.session.session_bus)
        self.assertEqual(env["DBUS_SYSTEM_BUS_ADDRESS"], self.session.system_bus)

        log = open(self.session.artifact("logind-mock.log"), "wb")
        self.addCleanup(log.close)
        self.mock = subprocess.Popen(
            [sys.executable, "-m", "dbusmock", "--template", "logind"], env=env,
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self.addCleanup(self._end_mock)
        self.system = Bus(self.session.system_bus)
        self.addCleanup(self.system.close)
        # No mock, no test: the program must not go looking for a logind.
        wait_until(lambda: self.system.has_owner(LOGIND[0]), 10,
                   message="the logind mock to own org.freedesktop.login1")

    def _end_mock(self):
        self.mock.terminate()
        try:
            self.mock.wait(5)
        except subprocess.TimeoutExpired:
            self.mock.kill()
            self.mock.wait()

    def test_fires_once_at_the_set_time(self):
        s = self.session
        # One time zone for the program and for the target computed here.
        app = s.launch(harness.options.app, lang="zh_CN.UTF-8", env={"TZ": "UTC"})
        win = s.wait_window(title_re=r"^Tikmara", pid=app.pid)
        group = s.a11y.app(app.pid).find(role="panel", name="定时关机", timeout=10)
        fields = sorted(group.find_all(role="text"), key=lambda a: a.extents().x)
        self.assertEqual(len(fields), 3)
        button = group.find(role="push button")
        self.assertEqual(button.name(), IDLE)

        target_at = int(time.time()) + LEAD_SECONDS
        target = time.gmtime(target_at)
        for field, value in zip(fields, (target.tm_hour, target.tm_min, target.tm_sec)):
            r = field.extents_in(win)
            win.click(r.x + r.width // 2, r.y + r.height // 2)
            # Keys that type no character, then digits replacing the selection.
            s.key("Home", "shift+End")
            s.type(str(value))
            wait_until(lambda: field.text() == str(value), 3,
                       message=f"field to read {value}: {field.text()!r}")
        r = button.extents_in(win)
        win.click(r.x + r.width // 2, r.y + r.height // 2)
        wait_until(lambda: button.name() == ARMED, 3, message="the armed caption")
        armed_at = time.time()
        self.assertTrue(all(not f.enabled() for f in fields), "fields disabled while armed")
        # Armed before the target second began, so that one of the ticks falls in it.
        self.assertLess(armed_at, target_at, "armed too late: raise LEAD_SECONDS")
        self.assertNotIn("PowerOff", [m for m, _ in self.system.mock_calls(*LOGIND)])
        # automatic sleep held off while armed
        wait_until(lambda: self.system.inhibitors() == [HELD], 3,
                   message=f"the idle lock: {self.system.inhibitors()}")

        def power_offs():
            return [args for m, args in self.system.mock_calls(*LOGIND) if m == "PowerOff"]

        wait_until(power_offs, LEAD_SECONDS + 5, message="PowerOff at the set time")
        # a few more ticks: the timer is off, nothing is asked again
        time.sleep(2.5)
        calls = [c for c in self.system.mock_calls(*LOGIND) if c[0] != "ListInhibitors"]
        self.assertEqual([c for c in calls if c[0] == "PowerOff"], [("PowerOff", [True])])
        # the lock at arming, then the privilege step (CanPowerOff) before the request
        self.assertEqual([c[0] for c in calls], ["Inhibit", "CanPowerOff", "PowerOff"], calls)
        self.assertEqual(self.system.inhibitors(), [], "the idle lock let go when fired")
        self.assertEqual(button.name(), IDLE)
        self.assertTrue(all(not f.enabled() for f in fields), "fields stay disabled when fired")
        self.assertEqual([f.text() for f in fields],
                         [str(target.tm_hour), str(target.tm_min), str(target.tm_sec)])
        self.assertTrue(app.running(), app.stderr)
        wait_until(lambda: "tikmara: shutdown via org.freedesktop.login1\n" in app.stderr, 3,
                   message=f"the backend's line on stderr: {app.stderr!r}")


if __name__ == "__main__":
    harness.main()
