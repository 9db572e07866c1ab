"""The end of the session for the program as a native Wayland client.

Qt's Wayland client has no session management: the program hears of the end
over D-Bus, as a client of GNOME's session manager where one runs, else through
the XDG desktop portal's Inhibit monitor, and where neither answers through its own
XSMP client (KDE Plasma's case). The D-Bus services are python3-dbusmock mocks on
the session's private bus, started before the program so that it finds them; the
test plays the desktop by making the mocks emit the signals. The XSMP manager is
tikmara_xsmp_manager (xsmp_manager.c), found through TIKMARA_XSMP_MANAGER. The
program draws into weston's headless backend and is read and driven through
AT-SPI (as in test_wayland.py).

Run: /usr/bin/python3 tests/e2e/test_wayland_sessionend.py --app PATH [--artifacts DIR]
"""

import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

import dbus

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from test_sessionend import SessionManager  # noqa: E402
from test_statusnotifier import HOST, registered_items, start_host  # noqa: E402
from tikmara_ui import (CONFIRM_TEXT, GONE_OBJECT, NO, TITLE, YES, never_within,  # noqa: E402
                        open_boxes)

MOCK_IFACE = "org.freedesktop.DBus.Mock"
APP_ID = "io.github.corvelle.Tikmara"
REASON = "等待确认退出"
LOGOUT = 1

PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
          "org.freedesktop.portal.Inhibit")
REQUEST_IFACE = "org.freedesktop.portal.Request"
MONITOR_REQUEST = "/org/freedesktop/portal/desktop/request/mock/monitor"
PORTAL_SESSION = "/org/freedesktop/portal/desktop/session/mock/monitor"
INHIBIT_REQUEST = "/org/freedesktop/portal/desktop/request/mock/inhibit"
# The monitor's request and session objects; the Response that brings the session
# is the test's to send, after the call has returned, as the portal does.
CREATE_MONITOR = (
    f"self.AddObject('{MONITOR_REQUEST}', '{REQUEST_IFACE}', {{}}, [('Close', '', '', '')]); "
    f"self.AddObject('{PORTAL_SESSION}', 'org.freedesktop.portal.Session', {{}}, "
    "[('Close', '', '', '')]); "
    f"ret = dbus.ObjectPath('{MONITOR_REQUEST}')")
# Each Inhibit exports a request object of its own, named the mock's way (as an older
# portal does), and says 300 ms after the reply, in its Response, that the inhibitor is
# in force; closing it ends that inhibition.
PORTAL_INHIBIT = (
    "from gi.repository import GLib\n"
    f"n = len([p for p in objects if p.startswith('{INHIBIT_REQUEST}')])\n"
    f"path = '{INHIBIT_REQUEST}%d' % n\n"
    f"self.AddObject(path, '{REQUEST_IFACE}', {{}}, [('Close', '', '', '')])\n"
    "def held(path=path):\n"
    f"    objects[path].EmitSignal('{REQUEST_IFACE}', 'Response', 'ua{{sv}}', "
    "[dbus.UInt32(0), dbus.Dictionary({}, signature='sv')])\n"
    "    return False\n"
    "GLib.timeout_add(300, held)\n"
    "ret = dbus.ObjectPath(path)")

GNOME = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
CLIENT_IFACE = "org.gnome.SessionManager.ClientPrivate"
CLIENT = "/org/gnome/SessionManager/Client1"
# Other clients of the session (the accessibility bus's launcher registers with whatever
# manager it finds) are turned away, so that the client object and its signals are the
# program's alone.
REGISTER_CLIENT = (
    f"if args[0] != '{APP_ID}': raise dbus.exceptions.DBusException("
    "'not the program under test', name='org.freedesktop.DBus.Error.AccessDenied')\n"
    f"self.AddObject('{CLIENT}', '{CLIENT_IFACE}', {{}}, "
    "[('EndSessionResponse', 'bs', '', '')])\n"
    f"ret = dbus.ObjectPath('{CLIENT}')")
GNOME_INHIBIT = "ret = dbus.UInt32(len([c for c in self.call_log if c[1] == 'Inhibit']))"


def program_calls(calls):
    """The calls on GNOME's session manager but other clients' registrations."""
    return [c for c in calls if c[0] != "RegisterClient" or c[1][:1] == [APP_ID]]


def setUpModule():
    harness.require_default_lang()


def plain(value):
    """A D-Bus value as plain Python, for comparisons."""
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int, dbus.UInt32, dbus.Int32)):
        return int(value)
    return value


class Mock:
    """A python3-dbusmock service on the session's bus, ended with the test."""

    def __init__(self, test, session, name, path, iface):
        self.name, self.path = name, path
        # Closed last: the end waits on it for the name to go.
        self.bus = dbus.bus.BusConnection(session.session_bus)
        test.addCleanup(self.bus.close)
        log = open(session.artifact(f"mock-{name}.log"), "ab")
        test.addCleanup(log.close)
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "dbusmock", "--session", name, path, iface],
            env=session.base_env(), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)
        test.addCleanup(self.end)
        wait_until(lambda: self.bus.name_has_owner(name), 10, message=f"the mock of {name}")

    def end(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        # The next program must not find this one.
        wait_until(lambda: not self.bus.name_has_owner(self.name), 5,
                   message=f"{self.name} to go")

    def obj(self, path=None):
        return self.bus.get_object(self.name, path or self.path, introspect=False)

    def add_method(self, iface, name, in_sig, out_sig, code=""):
        self.obj().AddMethod(iface, name, in_sig, out_sig, code, dbus_interface=MOCK_IFACE)

    def calls(self, path=None, method=None):
        """The calls made on an object, as (method, [args]), oldest first."""
        got = [(str(m), plain(args))
               for _, m, args in self.obj(path).GetCalls(dbus_interface=MOCK_IFACE)]
        return [c for c in got if method is None or c[0] == method]

    def emit(self, path, iface, name, signature, args):
        self.obj(path).EmitSignal(iface, name, signature, dbus.Array(args, signature="v"),
                                  signature="sssav", dbus_interface=MOCK_IFACE)


class WaylandSessionEnd(unittest.TestCase):
    """The program on Wayland with the mocks a case sets up."""

    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, atspi=True)
        cls.wayland_env = cls.session.wayland()

    def launch(self, env=None):
        s = self.session
        self.app = s.launch(harness.options.app, lang="zh_CN.UTF-8",
                            env=self.wayland_env if env is None else env)
        self.addCleanup(self.app.terminate)
        self.root = s.a11y.app(self.app.pid)
        frame = self.root.find(role="frame", name=TITLE, timeout=15)
        wait_until(frame.showing, 5, message="the window to show")

    def tearDown(self):
        # The program's own output only: nothing from D-Bus or the platform plugin.
        self.assertEqual(GONE_OBJECT.sub("", self.app.stderr), "")

    def boxes(self):
        return open_boxes(self.root, CONFIRM_TEXT)

    def box(self):
        return wait_until(self.boxes, 5, message="the close question")[0]

    def answer(self, button):
        box = self.box()
        self.assertEqual(box.name(), "提示")
        box.find(role="push button", name_re=button).press_without_reply()
        wait_until(lambda: not self.boxes() or not self.app.running(), 5,
                   message="the question to close")

    def asked_once(self):
        self.box()
        never_within(0.5, lambda: len(self.boxes()) > 1, "asked twice")

    def exits_with_0(self):
        self.assertEqual(self.app.wait(10), 0)


class PortalTest(WaylandSessionEnd):
    def setUp(self):
        iface = PORTAL[2]
        self.portal = Mock(self, self.session, *PORTAL)
        self.portal.add_method(iface, "CreateMonitor", "sa{sv}", "o", CREATE_MONITOR)
        self.portal.add_method(iface, "Inhibit", "sua{sv}", "o", PORTAL_INHIBIT)
        self.portal.add_method(iface, "QueryEndResponse", "o", "")
        self.launch()
        monitor = wait_until(lambda: self.portal.calls(method="CreateMonitor"), 5,
                             message="the monitor to be asked for")
        self.assertEqual(len(monitor), 1, monitor)
        window, options = monitor[0][1]
        self.assertEqual(window, "")
        self.assertIn("handle_token", options)
        self.portal.emit(MONITOR_REQUEST, REQUEST_IFACE, "Response", "ua{sv}",
                         [dbus.UInt32(0), {"session_handle": PORTAL_SESSION}])

    def state(self, value):
        self.portal.emit(PORTAL[1], PORTAL[2], "StateChanged", "oa{sv}",
                         [dbus.ObjectPath(PORTAL_SESSION), {"session-state": dbus.UInt32(value)}])

    def query_end(self, responses):
        """Query-end; the program answers the session within a second."""
        self.state(2)
        wait_until(lambda: len(self.portal.calls(method="QueryEndResponse")) == responses, 1,
                   message=f"answer {responses} to the session within a second")
        self.assertEqual(self.portal.calls(method="QueryEndResponse")[-1],
                         ("QueryEndResponse", [PORTAL_SESSION]))

    def inhibits(self):
        """The logout inhibitors taken, each with whether it was released since."""
        taken = self.portal.calls(method="Inhibit")
        for _, (window, flags, options) in taken:
            self.assertEqual((window, flags, options.pop("reason")), ("", LOGOUT, REASON))
            # A token of its own, so that the request's Response is listened for first.
            self.assertRegex(options.pop("handle_token"), r"^[A-Za-z0-9_]+$")
            self.assertEqual(options, {})
        return [self.portal.calls(f"{INHIBIT_REQUEST}{i}") == [("Close", [])]
                for i in range(len(taken))]

    def test_no_holds_the_logout_until_running_again(self):
        self.query_end(1)
        self.asked_once()
        self.assertEqual(self.inhibits(), [False])
        self.answer(NO)
        never_within(1, lambda: self.inhibits() != [False] or not self.app.running(),
                     "the logout was let go after No")
        # The end called off: released; the next end asks again.
        self.state(1)
        wait_until(lambda: self.inhibits() == [True], 5, message="the release")
        self.query_end(2)
        self.asked_once()
        self.assertEqual(self.inhibits(), [True, False])
        self.answer(YES)
        self.exits_with_0()
        self.assertEqual(self.inhibits(), [True, True])

    def test_yes_releases_and_exits(self):
        self.query_end(1)
        self.answer(YES)
        self.exits_with_0()
        # Released before the program ended, and the monitor closed.
        self.assertEqual(self.inhibits(), [True])
        self.assertEqual(self.portal.calls(PORTAL_SESSION), [("Close", [])])

    def test_further_query_ends_ask_nothing_more(self):
        self.query_end(1)
        self.box()
        self.query_end(2)
        self.asked_once()
        self.assertEqual(self.inhibits(), [False])
        self.answer(NO)
        # Still holding after No: answered, not asked again.
        self.query_end(3)
        never_within(1, self.boxes, "asked again while holding")
        self.assertEqual(self.inhibits(), [False])
        self.state(1)
        wait_until(lambda: self.inhibits() == [True], 5, message="the release")

    def test_called_off_while_asking(self):
        self.query_end(1)
        self.box()
        self.state(1)
        wait_until(lambda: self.inhibits() == [True], 5, message="the release")
        self.assertEqual(len(self.boxes()), 1, "the question stays")
        self.answer(NO)
        never_within(1, lambda: not self.app.running(), "the program ended after No")
        self.assertEqual(self.inhibits(), [True])


class GnomeSessionManagerTest(WaylandSessionEnd):
    def setUp(self):
        iface = GNOME[2]
        self.sm = Mock(self, self.session, *GNOME)
        self.sm.add_method(iface, "RegisterClient", "ss", "o", REGISTER_CLIENT)
        self.sm.add_method(iface, "UnregisterClient", "o", "")
        self.sm.add_method(iface, "Inhibit", "susu", "u", GNOME_INHIBIT)
        self.sm.add_method(iface, "Uninhibit", "u", "")
        self.launch()
        def registrations():
            return program_calls(self.sm.calls(method="RegisterClient"))

        wait_until(registrations, 5, message="the program to register")
        self.assertEqual(registrations(), [("RegisterClient", [APP_ID, ""])])

    def signal(self, name, signature="", args=()):
        self.sm.emit(CLIENT, CLIENT_IFACE, name, signature, list(args))

    def responses(self):
        return self.sm.calls(CLIENT, "EndSessionResponse")

    def query_end(self, responses):
        self.signal("QueryEndSession", "u", [dbus.UInt32(0)])
        wait_until(lambda: len(self.responses()) == responses, 1,
                   message=f"answer {responses} to the session within a second")
        self.assertEqual(self.responses()[-1], ("EndSessionResponse", [True, ""]))

    def inhibitors(self):
        """Cookies of the inhibitors held now."""
        taken = self.sm.calls(method="Inhibit")
        for _, args in taken:
            self.assertEqual(args, [APP_ID, 0, REASON, LOGOUT])
        released = [args[0] for _, args in self.sm.calls(method="Uninhibit")]
        return [i for i in range(1, len(taken) + 1) if i not in released]

    def test_no_holds_the_logout_until_called_off(self):
        self.query_end(1)
        self.asked_once()
        self.assertEqual(self.inhibitors(), [1])
        self.answer(NO)
        never_within(1, lambda: self.inhibitors() != [1] or not self.app.running(),
                     "the logout was let go after No")
        self.signal("CancelEndSession")
        wait_until(lambda: self.inhibitors() == [], 5, message="the release")
        self.query_end(2)
        self.asked_once()
        self.assertEqual(self.inhibitors(), [2])

    def test_yes_releases_unregisters_and_exits(self):
        self.query_end(1)
        self.answer(YES)
        self.exits_with_0()
        self.assertEqual(self.inhibitors(), [])
        self.assertEqual(self.sm.calls(method="UnregisterClient"),
                         [("UnregisterClient", [CLIENT])])

    def test_further_query_ends_ask_nothing_more_and_stop_ends(self):
        self.query_end(1)
        self.box()
        self.query_end(2)
        self.asked_once()
        self.assertEqual(self.inhibitors(), [1])
        # The user ends the session despite the inhibitor: acknowledged, then stopped.
        self.signal("EndSession", "u", [dbus.UInt32(0)])
        wait_until(lambda: len(self.responses()) == 3, 1, message="the end acknowledged")
        self.signal("Stop")
        self.exits_with_0()
        self.assertEqual(self.sm.calls(method="UnregisterClient"),
                         [("UnregisterClient", [CLIENT])])


class RouteTest(WaylandSessionEnd):
    def test_nothing_answering_changes_nothing(self):
        self.launch()
        bus = dbus.bus.BusConnection(self.session.session_bus)
        self.addCleanup(bus.close)
        # Nothing started on our behalf, nothing said, nothing asked.
        never_within(1, lambda: self.boxes() or not self.app.running(), "a box or an end")
        for name in (PORTAL[0], GNOME[0]):
            self.assertFalse(bus.name_has_owner(name), name)

    def test_x11_leaves_it_to_xsmp(self):
        portal = Mock(self, self.session, *PORTAL)
        portal.add_method(PORTAL[2], "CreateMonitor", "sa{sv}", "o", CREATE_MONITOR)
        sm = Mock(self, self.session, *GNOME)
        sm.add_method(GNOME[2], "RegisterClient", "ss", "o", REGISTER_CLIENT)
        self.launch(env={})
        never_within(1.5, lambda: portal.calls() or program_calls(sm.calls()),
                     "asked on X11 as well")

    def test_portal_without_monitor_leaves_it_to_gnome(self):
        # A portal whose backend has no Inhibit answers CreateMonitor with an error (the
        # mock has no such method).
        Mock(self, self.session, *PORTAL)
        sm = Mock(self, self.session, *GNOME)
        sm.add_method(GNOME[2], "RegisterClient", "ss", "o", REGISTER_CLIENT)
        self.launch()
        wait_until(lambda: program_calls(sm.calls(method="RegisterClient")), 5,
                   message="the program to register with GNOME's manager")


class CompositorGoneTest(WaylandSessionEnd):
    def tearDown(self):
        # Qt's own word on the broken connection, and nothing else.
        lines = [line for line in GONE_OBJECT.sub("", self.app.stderr).splitlines()
                 if "Wayland connection broke" not in line]
        self.assertEqual(lines, [])

    def test_compositor_that_quits_ends_the_program_without_a_crash(self):
        # A compositor of its own, to be ended; the session asks Qt to reconnect, as
        # KDE Plasma's does (Qt 6.8 crashed in its reconnect when the compositor quit).
        socket = "wayland-gone"
        weston = self.session._spawn("weston-gone", [
            "weston", "--backend=headless-backend.so", f"--socket={socket}",
            "--width=1280", "--height=800", "--idle-time=0"])
        wait_until(lambda: (self.session.runtime_dir / socket).exists(), 10,
                   message="the second compositor's socket")
        self.launch({**self.wayland_env, "WAYLAND_DISPLAY": socket,
                     "QT_WAYLAND_RECONNECT": "1"})
        weston.terminate()
        # Qt's own status for the broken connection: 1 with Qt 6.4, 255 with Qt 6.8.
        status = self.app.wait(10)
        self.assertGreaterEqual(status, 0, "ended by a signal")


class XsmpTest(WaylandSessionEnd):
    """Neither D-Bus route: the session manager's XSMP, as KDE Plasma offers it in its
    Wayland sessions (SESSION_MANAGER)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not shutil.which(HOST):
            raise unittest.SkipTest(f"{HOST} missing: run scripts/deps.sh test")
        start_host(cls.session, cls.addClassCleanup)

    def setUp(self):
        if not os.access(os.environ.get("TIKMARA_XSMP_MANAGER", ""), os.X_OK):
            self.skipTest("TIKMARA_XSMP_MANAGER does not name the built session manager")
        self.sm = SessionManager(self.session)
        self.addCleanup(self.sm.close)

    def launch_managed(self):
        self.launch({**self.wayland_env, **self.sm.env})

    def end(self, button):
        """A log-out: asked once, answered with button."""
        self.sm.send("shutdown")
        self.sm.expect("interact-request")
        self.asked_once()
        self.answer(button)

    def frame(self):
        return self.root.find(role="frame", name=TITLE, timeout=5)

    def test_no_cancels_the_logout(self):
        self.launch_managed()
        self.sm.expect("registered")
        self.end(NO)
        self.sm.expect("interact-done cancel=1")
        self.sm.expect("save-yourself-done success=0")
        self.sm.send("cancel")
        never_within(1, lambda: not self.app.running(), "the program ended after No")
        self.assertTrue(self.frame().showing())

    def test_yes_exits_0_also_when_the_manager_closes_first(self):
        self.launch_managed()
        self.sm.expect("registered")
        self.end(YES)
        self.sm.expect("interact-done cancel=0")
        self.sm.expect("save-yourself-done success=1")
        self.sm.send("die-close")
        self.sm.expect("dropped")
        self.exits_with_0()

    def test_hidden_in_the_notification_area(self):
        self.launch_managed()
        self.sm.expect("registered")
        frame = self.frame()
        self.root.find(role="menu item", name="隐藏程序(H)", timeout=5).press_without_reply()
        wait_until(lambda: not frame.showing(), 5, message="the window to go")
        wait_until(lambda: registered_items(self.session), 5, message="the icon")
        self.end(NO)
        self.sm.expect("interact-done cancel=1")
        self.sm.expect("save-yourself-done success=0")
        self.sm.send("cancel")
        self.end(YES)
        self.sm.expect("interact-done cancel=0")
        self.sm.expect("save-yourself-done success=1")
        self.sm.send("die")
        self.exits_with_0()

    def test_gnome_manager_answers_instead(self):
        # Both would answer one end on GNOME: only its D-Bus client registers.
        sm = Mock(self, self.session, *GNOME)
        sm.add_method(GNOME[2], "RegisterClient", "ss", "o", REGISTER_CLIENT)
        self.launch_managed()
        wait_until(lambda: program_calls(sm.calls(method="RegisterClient")), 5,
                   message="the program to register with GNOME's manager")
        self.sm.quiet(1.5)

    def test_portal_without_monitor_leaves_it_to_xsmp(self):
        Mock(self, self.session, *PORTAL)  # KDE's portal: no CreateMonitor
        self.launch_managed()
        self.sm.expect("registered")
        self.end(NO)
        self.sm.expect("interact-done cancel=1")


if __name__ == "__main__":
    harness.main()
