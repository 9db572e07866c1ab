"""The real program in sessions that lack a desktop service, or lose one.

Each case: no crash, no hang (the program still answers: a menu command opens
its box, or the scheduled shutdown fires on time), no stranded window, and what
the program is to do then. Two cases live elsewhere: no notification area
(隐藏程序 minimizes, test_notificationarea.py) and no xdg-open on PATH
(test_menucommands.py).

Every bus here is the session's private one, or a socket that does not exist.

Run: /usr/bin/python3 tests/e2e/test_missing_services.py --app PATH [--artifacts DIR]
"""

import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from test_shutdown import LOGIND, Bus  # noqa: E402
from tikmara_ui import ABOUT_TEXT, OK, Program, wait_panel_ticks  # noqa: E402

IDLE, ARMED = "启动定时关机", "取消定时关机"
LEAD_SECONDS = 6
LINE = "tikmara: shutdown via "
MOCK_IFACE = "org.freedesktop.DBus.Mock"
REFUSE = ("raise dbus.exceptions.DBusException('refused by the mock', "
          "name='org.freedesktop.DBus.Error.AccessDenied')")
GNOME = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")


setUpModule = harness.require_default_lang


class Case(unittest.TestCase):
    """One session per case; mocks are started on its private buses."""

    tray = False
    atspi = True

    def setUp(self):
        name = self.id().rsplit(".", 1)[-1]
        self.session = Session(artifacts=harness.artifacts_dir(name), tray=self.tray,
                               atspi=self.atspi)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.dead = self.session.tmp / "no-bus-here"  # a socket path nobody listens on

    def mock(self, argv, bus, name):
        """python3-dbusmock on one of the session's buses; returns a client of that bus."""
        log = open(self.session.artifact(f"mock-{name}.log"), "ab")
        self.addCleanup(log.close)
        proc = subprocess.Popen([sys.executable, "-m", "dbusmock", *argv],
                                env=self.session.base_env(), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, start_new_session=True)
        self.addCleanup(lambda: (proc.terminate(), proc.wait(5)))
        client = Bus(self.session.system_bus if bus == "system" else self.session.session_bus)
        self.addCleanup(client.close)
        wait_until(lambda: client.has_owner(name), 10, message=f"the mock to own {name}")
        return client

    def logind(self, can_power_off="yes", refuses=False):
        system = self.mock(["--template", "logind", "-p",
                            '{"CanPowerOff": "%s"}' % can_power_off], "system", LOGIND[0])
        if refuses:
            system.call(LOGIND[0], LOGIND[1], MOCK_IFACE, "AddMethod",
                        ("org.freedesktop.login1.Manager", "PowerOff", "b", "", REFUSE),
                        "(sssss)")
        return system

    def launch(self, env=None):
        env = {"TZ": "UTC", **(env or {})}
        self.p = Program(self.session, harness.options.app, env=env)
        self.addCleanup(self.p.app.terminate)
        return self.p

    def arm_shutdown(self):
        """Sets the shutdown a few seconds ahead and arms it; returns the target time."""
        s, p = self.session, self.p
        group = p.root.find(role="panel", name="定时关机", timeout=10)
        fields = sorted(group.find_all(role="text"), key=lambda a: a.extents().x)
        button = group.find(role="push button")
        target_at = int(time.time()) + LEAD_SECONDS
        target = time.gmtime(target_at)
        for field, value in zip(fields, (target.tm_hour, target.tm_min, target.tm_sec)):
            r = field.extents_in(p.win)
            p.win.click(r.x + r.width // 2, r.y + r.height // 2)
            s.key("Home", "shift+End")
            s.type(str(value))
            wait_until(lambda: field.text() == str(value), 3,
                       message=f"field to read {value}: {field.text()!r}")
        r = button.extents_in(p.win)
        p.win.click(r.x + r.width // 2, r.y + r.height // 2)
        wait_until(lambda: button.name() == ARMED, 3, message="the armed caption")
        self.assertLess(time.time(), target_at, "armed too late: raise LEAD_SECONDS")
        self.button = button
        return target_at

    def wait_fired(self, target_at):
        """The shutdown fired: idle caption, and the backend's one line on stderr."""
        wait_until(lambda: self.button.name() == IDLE, LEAD_SECONDS + 5,
                   message="the shutdown to fire")
        self.assertLess(time.time() - target_at, 3, "fired late")
        lines = wait_until(lambda: [x for x in self.p.app.stderr.splitlines()
                                    if x.startswith(LINE)], 5,
                           message=f"the backend's line: {self.p.app.stderr!r}")
        # the timer is off: nothing is asked again
        wait_panel_ticks(self.p.root)
        lines = [x for x in self.p.app.stderr.splitlines() if x.startswith(LINE)]
        self.assertEqual(len(lines), 1, lines)
        return lines[0]

    def assert_alive(self):
        """Running, on screen, and answering: the about box opens and closes."""
        p = self.p
        self.assertTrue(p.app.running(), p.app.stderr)
        self.assertTrue(p.shown(), "the window is on screen")
        self.assertEqual(p.boxes(ABOUT_TEXT), [])
        p.win.activate()
        wait_until(lambda: self.session.active_window() == p.win, 5,
                   message="the window to be active")
        p.choose("关于程式(A)")
        box = p.box(ABOUT_TEXT, timeout=5)
        p.press(box, OK)
        wait_until(lambda: not p.boxes(ABOUT_TEXT), 5, message="the about box to close")
        self.assertTrue(p.app.running(), p.app.stderr)


class BusesTest(Case):
    def test_no_session_bus(self):
        # The accessibility bus is found through the session bus, so this start is read
        # through X alone: where the widgets are comes from a first start with one.
        s = self.session
        system = self.logind()
        first = self.launch()
        group = first.root.find(role="panel", name="定时关机", timeout=10)
        fields = sorted(group.find_all(role="text"), key=lambda a: a.extents().x)
        places = [a.extents_in(first.win) for a in (*fields, group.find(role="push button"))]
        first.app.terminate()

        app = s.launch(harness.options.app, lang="zh_CN.UTF-8",
                       env={"TZ": "UTC", "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.dead}"})
        self.addCleanup(app.terminate)
        win = s.wait_window(title_re=r"^Tikmara", pid=app.pid)
        target_at = int(time.time()) + LEAD_SECONDS
        target = time.gmtime(target_at)
        for r, value in zip(places, (target.tm_hour, target.tm_min, target.tm_sec)):
            win.click(r.x + r.width // 2, r.y + r.height // 2)
            s.key("Home", "shift+End")
            s.type(str(value))
        r = places[3]
        win.click(r.x + r.width // 2, r.y + r.height // 2)
        self.assertLess(time.time(), target_at, "armed too late: raise LEAD_SECONDS")

        def power_offs():
            return [m for m, _ in system.mock_calls(*LOGIND) if m == "PowerOff"]
        wait_until(power_offs, LEAD_SECONDS + 5, message="PowerOff at the set time")
        self.assertLess(time.time() - target_at, 3, "fired late")
        # without a session bus there is no session manager to ask: logind is asked
        wait_until(lambda: LINE + LOGIND[0] + "\n" in app.stderr, 3,
                   message=f"the backend's line: {app.stderr!r}")
        time.sleep(1.5)
        self.assertEqual(power_offs(), ["PowerOff"])
        # still answering: 关于程式 by its access key opens the about box
        win.activate()
        s.key("alt+a")
        box = wait_until(lambda: s.find_windows(title="关于", pid=app.pid), 3,
                         message="the about box")[0]
        box.activate()
        s.key("Return")
        box.wait_closed(3)
        self.assertTrue(app.running(), app.stderr)

    def test_no_system_bus(self):
        self.launch({"DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={self.dead}"})
        line = self.wait_fired(self.arm_shutdown())
        self.assertRegex(line, "^" + LINE + r"org\.freedesktop\.login1: "
                         r"org\.freedesktop\.DBus\.Error\.\w+: .+")
        self.assertEqual(self.p.root.find_all(role="alert"), [], "no box about it")
        self.assert_alive()

    def test_session_manager_refuses(self):
        system = self.logind()
        session = self.mock(["--session", *GNOME], "session", GNOME[0])
        session.call(GNOME[0], GNOME[1], MOCK_IFACE, "AddMethod",
                     (GNOME[2], "Shutdown", "", "", REFUSE), "(sssss)")
        self.launch()
        line = self.wait_fired(self.arm_shutdown())
        self.assertEqual(line, LINE + GNOME[0] + ": org.freedesktop.DBus.Error.AccessDenied: "
                         "refused by the mock")
        self.assertEqual(session.mock_calls(GNOME[0], GNOME[1]), [("Shutdown", [])])
        # a refusal is final: logind is not asked to power off behind its back
        self.assertNotIn("PowerOff", [m for m, _ in system.mock_calls(*LOGIND)])
        self.assertEqual(self.p.root.find_all(role="alert"), [], "no box about it")
        self.assert_alive()

    def test_logind_cannot_power_off(self):
        # CanPowerOff "no": the request is made all the same, and polkit refuses it.
        system = self.logind(can_power_off="no", refuses=True)
        self.launch()
        line = self.wait_fired(self.arm_shutdown())
        self.assertEqual(line, LINE + LOGIND[0] + ": org.freedesktop.DBus.Error.AccessDenied: "
                         "refused by the mock")
        calls = [m for m, _ in system.mock_calls(*LOGIND)]
        # the idle lock taken at arming, then the request
        self.assertEqual(calls, ["Inhibit", "CanPowerOff", "PowerOff"])
        self.assertEqual(self.p.root.find_all(role="alert"), [], "no box about it")
        self.assert_alive()


class TrayGoesAwayTest(Case):
    tray = True

    def test_window_comes_back(self):
        p = self.launch()
        p.hide()
        trayer = next(proc for name, proc in self.session._procs if name == "trayer")
        trayer.kill()
        trayer.wait(5)
        wait_until(lambda: not self.session.tray_owner(), 5, message="the tray to be gone")
        # back within a tick or two of the one-second timer
        p.wait_shown(timeout=3)
        self.assertIn(p.win, self.session.windows(), "back in the window list (taskbar)")
        self.assert_alive()


class XServerGoesAwayTest(Case):
    atspi = False

    def test_program_ends(self):
        s = self.session
        app = s.launch(harness.options.app, lang="zh_CN.UTF-8")
        s.wait_window(title_re=r"^Tikmara", pid=app.pid)
        xvfb = next(proc for name, proc in s._procs if name == "Xvfb")
        xvfb.send_signal(signal.SIGKILL)
        xvfb.wait(5)
        try:
            code = app.wait(5)
        except Exception:  # noqa: BLE001 - still there: say whether it spins
            ticks = os.sysconf("SC_CLK_TCK")

            def cpu():
                return sum(int(v) for v in
                           Path(f"/proc/{app.pid}/stat").read_text().split()[13:15]) / ticks
            before = cpu()
            time.sleep(1)
            self.fail(f"still running 5 s after the X server went, "
                      f"{cpu() - before:.2f} s CPU in 1 s")
        # Qt's xcb plugin ends the program with status 1 and says why.
        self.assertNotEqual(code, 0, "ends with an error status")
        self.assertIn("X11 connection broke", app.stderr)
        self.assertNotIn(code, (-signal.SIGSEGV, -signal.SIGABRT), app.stderr)


if __name__ == "__main__":
    harness.main()
