"""The warning a minute before the scheduled shutdown, through a notification daemon.

The session's private session bus carries python3-dbusmock's notification_daemon
template (listing "actions" among its capabilities unless a case says otherwise),
the private system bus its logind template, so that a shutdown that does come is a
call on the mock. The shutdown time is typed into the fields and armed with a click,
as a user would; the daemon's answers are signals that the mock emits.

Run: /usr/bin/python3 tests/e2e/test_shutdownnotice.py --app PATH [--artifacts DIR]
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from tikmara_ui import Program, never_within  # noqa: E402

LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1")
NOTIFICATIONS = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
MOCK = "org.freedesktop.DBus.Mock"
IDLE, ARMED = "启动定时关机", "取消定时关机"
CANCEL_KEY = "cancel-shutdown"
# Time to fill three fields and click: the warning must still be ahead at arming.
WARNING_LEAD = 66
# Time to fill three fields and click before the shutdown itself.
SHUTDOWN_LEAD = 7

setUpModule = harness.require_default_lang


class Bus:
    """A plain client of one of the session's private buses (never a default bus)."""

    def __init__(self, address):
        from gi.repository import Gio
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, name, path, iface, method, params=None):
        from gi.repository import Gio
        return self.conn.call_sync(name, path, iface, method, params, None,
                                   Gio.DBusCallFlags.NO_AUTO_START, 3000, None)

    def has_owner(self, name):
        from gi.repository import GLib
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,))).unpack()[0]

    def raw_calls(self, name, path):
        """The mock's calls as variants: (method, [argument variant, ...])."""
        got = self.call(name, path, MOCK, "GetCalls").get_child_value(0)
        calls = []
        for i in range(got.n_children()):
            call = got.get_child_value(i)
            args = call.get_child_value(2)
            calls.append((call.get_child_value(1).get_string(),
                          [args.get_child_value(j).get_variant()
                           for j in range(args.n_children())]))
        return calls

    def calls(self, name, path):
        return [(method, [a.unpack() for a in args])
                for method, args in self.raw_calls(name, path)]

    def emit(self, name, path, iface, signal, signature, args):
        from gi.repository import GLib
        self.call(name, path, MOCK, "EmitSignal", GLib.Variant(
            "(sssav)", (iface, signal, signature,
                        [GLib.Variant(t, a) for t, a in zip(signature, args)])))

    def close(self):
        self.conn.close_sync(None)


class ShutdownNoticeTest(unittest.TestCase):
    capabilities = "actions body body-markup icon-static persistence"

    def setUp(self):
        self.session = Session(artifacts=harness.options.artifacts, atspi=True, tray=True)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        env = self.session.base_env()
        self.assertEqual(env["DBUS_SYSTEM_BUS_ADDRESS"], self.session.system_bus)
        self.assertEqual(env["DBUS_SESSION_BUS_ADDRESS"], self.session.session_bus)
        self.system = Bus(self.session.system_bus)
        self.addCleanup(self.system.close)
        self.bus = Bus(self.session.session_bus)
        self.addCleanup(self.bus.close)
        self.start_mock("logind", ["--template", "logind"], env)
        wait_until(lambda: self.system.has_owner(LOGIND[0]), 10,
                   message="the logind mock to own org.freedesktop.login1")

    def start_mock(self, name, args, env):
        log = open(self.session.artifact(f"{name}-mock.log"), "wb")
        self.addCleanup(log.close)
        mock = subprocess.Popen([sys.executable, "-m", "dbusmock", *args], env=env,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)

        def end():
            mock.terminate()
            try:
                mock.wait(5)
            except subprocess.TimeoutExpired:
                mock.kill()
                mock.wait()
        self.addCleanup(end)

    def start_daemon(self, capabilities):
        import json
        self.start_mock("notification-daemon",
                        ["--session", "--template", "notification_daemon", "--parameters",
                         json.dumps({"capabilities": capabilities})],
                        self.session.base_env())
        wait_until(lambda: self.bus.has_owner(NOTIFICATIONS[0]), 10,
                   message="the notification daemon mock to own its name")

    def launch(self):
        # One time zone for the program and for the target computed here.
        self.p = Program(self.session, harness.options.app, env={"TZ": "UTC"})
        self.addCleanup(self.p.app.terminate)
        group = self.p.root.find(role="panel", name="定时关机", timeout=10)
        self.fields = sorted(group.find_all(role="text"), key=lambda a: a.extents().x)
        self.button = group.find(role="push button")
        self.assertEqual(self.button.name(), IDLE)

    def arm(self, lead):
        """Types the time `lead` seconds ahead and arms; returns the target's time."""
        target_at = int(time.time()) + lead
        target = time.gmtime(target_at)
        for field, value in zip(self.fields, (target.tm_hour, target.tm_min, target.tm_sec)):
            self.p.click_at(field)
            self.session.key("Home", "shift+End")
            self.session.type(str(value))
            wait_until(lambda: field.text() == str(value), 3,
                       message=f"field to read {value}: {field.text()!r}")
        self.p.click_at(self.button)
        wait_until(lambda: self.button.name() == ARMED, 3, message="the armed caption")
        self.assertLess(time.time(), target_at - 1, "armed too late")
        return target_at, time.strftime("将于 %H:%M:%S 关机", target)

    def notifications(self, method="Notify"):
        return [args for m, args in self.bus.raw_calls(*NOTIFICATIONS) if m == method]

    def power_offs(self):
        return [args for m, args in self.system.calls(*LOGIND) if m == "PowerOff"]

    def action(self, key, notice_id=1):
        self.bus.emit(*NOTIFICATIONS, "org.freedesktop.Notifications", "ActionInvoked", "us",
                      [notice_id, key])

    def test_notice_a_minute_before_and_its_cancel_action(self):
        self.start_daemon(self.capabilities)
        self.launch()
        target_at, body = self.arm(WARNING_LEAD)
        self.assertLess(time.time(), target_at - 61, "armed too late: raise WARNING_LEAD")
        self.assertEqual(self.notifications(), [], "no notice at arming")

        notify = wait_until(self.notifications, WARNING_LEAD - 55,
                            message="the notice a minute before")
        seen_at = time.time()
        self.assertGreater(seen_at, target_at - 61, "the notice came early")
        self.assertEqual(len(notify), 1)
        app, replaces, icon, summary, text, actions, hints, timeout = notify[0]
        self.assertEqual((app.unpack(), replaces.unpack(), icon.unpack()),
                         ("Tikmara", 0, "io.github.corvelle.Tikmara"))
        self.assertEqual((summary.unpack(), text.unpack()), ("定时关机", body))
        self.assertEqual(actions.unpack(), ["default", "显示主窗体", CANCEL_KEY, "取消定时关机"])
        urgency = hints.lookup_value("urgency", None)
        self.assertEqual((urgency.get_type_string(), urgency.unpack()), ("y", 2), "critical")
        self.assertEqual(hints.lookup_value("desktop-entry", None).unpack(),
                         "io.github.corvelle.Tikmara")
        self.assertEqual(timeout.unpack(), 0, "stays until answered")

        # Another notice's action, then ours.
        self.action(CANCEL_KEY, notice_id=7)
        never_within(1.5, lambda: self.button.name() != ARMED, "another notice's action taken")
        self.action(CANCEL_KEY)
        wait_until(lambda: self.button.name() == IDLE, 3, message="cancelled by the action")
        self.assertTrue(all(f.enabled() for f in self.fields), "fields enabled again")
        wait_until(lambda: self.notifications("CloseNotification"), 3,
                   message="the notice withdrawn")
        self.assertEqual([[a.unpack() for a in c] for c in self.notifications("CloseNotification")],
                         [[1]])

        # Past the target second: nothing asked for.
        wait_until(lambda: time.time() > target_at + 2, WARNING_LEAD,
                   message="the target second to pass", interval=0.5)
        self.assertEqual(self.power_offs(), [])
        self.assertEqual(self.button.name(), IDLE)
        self.assertEqual(len(self.notifications()), 1)
        self.assertTrue(self.p.app.running(), self.p.app.stderr)

    def test_click_on_the_notice_restores_a_hidden_window(self):
        self.start_daemon(self.capabilities)
        self.launch()
        self.arm(WARNING_LEAD)
        self.p.hide()
        wait_until(self.notifications, WARNING_LEAD - 55, message="the notice a minute before")
        self.action("default")
        self.p.wait_shown()
        wait_until(lambda: not self.session.tray_icons(), 5, message="the icon to go")
        # still armed, with the button to cancel it at hand
        self.assertEqual(self.button.name(), ARMED)
        wait_until(lambda: "focused" in self.button.states(), 3, message="the button focused")
        self.assertEqual(self.power_offs(), [])

    def test_fired_withdraws_and_a_late_action_does_nothing(self):
        # A daemon without actions: the notice has none, and shows all the same.
        self.start_daemon("body")
        self.launch()
        target_at, body = self.arm(SHUTDOWN_LEAD)
        notify = wait_until(self.notifications, 3, message="the notice at the first tick")
        self.assertEqual(notify[0][4].unpack(), body)
        self.assertEqual(notify[0][5].unpack(), [])
        wait_until(self.power_offs, SHUTDOWN_LEAD + 5, message="PowerOff at the set time")
        wait_until(lambda: self.notifications("CloseNotification"), 3,
                   message="the notice withdrawn when fired")
        self.assertEqual(self.button.name(), IDLE)

        self.action(CANCEL_KEY)
        self.action("default")
        # taken, the cancel action would arm again
        never_within(1.5, lambda: self.button.name() != IDLE, "a late action taken")
        self.assertTrue(all(not f.enabled() for f in self.fields), "fields stay disabled")
        self.assertEqual(self.power_offs(), [[True]])

    def test_without_a_notification_service_nothing_changes(self):
        self.assertFalse(self.bus.has_owner(NOTIFICATIONS[0]))
        self.launch()
        self.arm(SHUTDOWN_LEAD)
        wait_until(self.power_offs, SHUTDOWN_LEAD + 5, message="PowerOff at the set time")
        self.assertEqual(self.power_offs(), [[True]])
        self.assertEqual(self.button.name(), IDLE)
        self.assertTrue(self.p.app.running())
        self.assertNotIn("otification", self.p.app.stderr, "nothing said")


if __name__ == "__main__":
    harness.main()
