"""Holding off automatic sleep while a shutdown is armed, against python3-dbusmock.

Each case starts its own two dbus-daemons (as test_shutdown_backends.py does;
nothing can be activated on them and no default bus is used), the mocks it
names, and sleep_inhibitor_driver with the two addresses.  It sends the driver
hold / release / exit and reads what is held from the mocks themselves: the
logind template's ListInhibitors (its lock ends when the last copy of the
descriptor it handed out is closed), and for the portal the Inhibit calls and
the Close calls on the request objects that they returned.

    /usr/bin/python3 test_sleep_inhibitor.py PATH/TO/sleep_inhibitor_driver
"""

import os
import selectors
import subprocess
import sys
import time
import unittest
from dataclasses import dataclass, field

import dbus

import test_shutdown_backends
from test_shutdown_backends import MOCK_IFACE, REFUSE, PrivateBuses

DRIVER = None  # set from the command line

PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
          "org.freedesktop.portal.Inhibit")
REQUEST = "/org/freedesktop/portal/desktop/request/r"
# Each Inhibit exports a request object of its own; closing it ends that inhibition.
PORTAL_INHIBIT = (
    "n = len([p for p in objects if p.startswith('%s')]); path = '%s%%d' %% n; "
    "self.AddObject(path, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')]); "
    "ret = dbus.ObjectPath(path)" % (REQUEST, REQUEST))
REASON = "等待定时关机"
IDLE_LOCK = ("idle", "Tikmara", REASON, "block")


@dataclass
class Case:
    name: str
    portal: str = None  # None, "inhibits", "refuses", "no-inhibit"
    logind: bool = False
    session_bus: bool = True
    system_bus: bool = True
    route: str = "none"  # what the driver holds by
    # for PrivateBuses
    session_mocks: list = field(default_factory=list)
    can_power_off: str = None
    logind_refuses: bool = False

    def __post_init__(self):
        if self.logind:
            self.can_power_off = "yes"


CASES = [
    Case("portal preferred over logind", portal="inhibits", logind=True, route="portal"),
    Case("portal alone", portal="inhibits", route="portal"),
    Case("logind without a portal", logind=True, route="logind"),
    Case("logind without a session bus", logind=True, session_bus=False, route="logind"),
    Case("a portal that refuses: logind", portal="refuses", logind=True, route="logind"),
    Case("a portal without Inhibit: logind", portal="no-inhibit", logind=True, route="logind"),
    Case("nobody answers", route="none"),
    Case("a portal that refuses and no logind", portal="refuses", route="none"),
    Case("no buses at all", session_bus=False, system_bus=False, route="none"),
]


class Buses(PrivateBuses):
    def start_mocks(self):
        super().start_mocks()
        if self.case.portal:
            name, path, iface = PORTAL
            self._mock("portal", ["--session", name, path, iface], "session", name)
            self.mocks["portal"] = ("session", name, path)
            code = {"inhibits": PORTAL_INHIBIT, "refuses": REFUSE}.get(self.case.portal)
            if code:
                self.mock_object("portal").AddMethod(iface, "Inhibit", "sua{sv}", "o", code,
                                                     dbus_interface=MOCK_IFACE)

    def logind_locks(self):
        if "logind" not in self.mocks:
            return []
        got = self.mock_object("logind").ListInhibitors(
            dbus_interface="org.freedesktop.login1.Manager")
        return [tuple(str(x) for x in lock[:4]) for lock in got]

    def portal_inhibits(self):
        """The portal's Inhibit calls, each with whether it was closed since."""
        if self.case.portal != "inhibits":
            return []
        bus, name, _ = self.mocks["portal"]
        calls = self.calls("portal")
        result = []
        for i, (method, args) in enumerate(c for c in calls if c[0] == "Inhibit"):
            request = self.conn(bus).get_object(name, f"{REQUEST}{i}")
            closed = [m for _, m, _ in request.GetCalls(dbus_interface=MOCK_IFACE)]
            window, flags, options = args
            result.append(((str(window), int(flags), {str(k): str(v) for k, v in
                                                      options.items()}), closed == ["Close"]))
        return result

    def held(self):
        """What holds sleep off now: "portal", "logind", "none", or a list if several."""
        held = [f"portal {inhibit}" for inhibit, closed in self.portal_inhibits() if not closed]
        held += [f"logind {lock}" for lock in self.logind_locks()]
        return held


class Lines:
    """A process that takes commands on standard input and answers a line at a time."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.proc.stdout, selectors.EVENT_READ)
        self.buffer = b""

    def send(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()

    def line(self, timeout=10):
        # Read unbuffered: a buffered reader would take several lines at once and leave
        # the selector nothing to wake on.
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            if not self.sel.select(max(0, deadline - time.monotonic())):
                raise AssertionError(f"{self.proc.args[0]} said nothing after {self.buffer!r}")
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError(f"{self.proc.args[0]} ended after {self.buffer!r}: "
                                     f"{self.proc.stderr.read().decode()}")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def close(self):
        """Closes the pipes of an ended process; returns what it wrote to standard error."""
        stderr = self.proc.stderr.read().decode()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except BrokenPipeError:
                pass
        self.sel.close()
        return stderr


class Driver(Lines):
    def __init__(self, buses):
        super().__init__([DRIVER, buses.system, buses.session], buses.env())

    def finish(self):
        try:
            self.proc.wait(10)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        stderr = self.close()
        return self.proc.returncode, stderr


def wait_for(condition, timeout=5, message=""):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out: {message}")
        time.sleep(0.02)


class SleepInhibitorTest(unittest.TestCase):
    def test_routes(self):
        for case in CASES:
            with self.subTest(case.name):
                self.run_case(case)

    def run_case(self, case):
        buses = Buses(case)
        try:
            buses.start_mocks()
            expected = {
                "portal": [f"portal {('', 4, {'reason': REASON})}"],
                "logind": [f"logind {IDLE_LOCK}"],
                "none": [],
            }[case.route]
            driver = Driver(buses)
            try:
                # held while armed, let go on cancel (twice, as arm and cancel alternate)
                for _ in range(2):
                    driver.send("hold")
                    self.assertEqual(driver.line(), f"settled {case.route}")
                    self.assertEqual(buses.held(), expected)
                    driver.send("release")
                    self.assertEqual(driver.line(), "released")
                    wait_for(lambda: buses.held() == [], message=f"release: {buses.held()}")
                # released before the answer came: let go as it comes (with no bus at
                # all, there is nothing to wait for). One write, so the driver reads both
                # commands before any answer can come in between.
                driver.send("hold\nrelease")
                self.assertEqual(sorted([driver.line(), driver.line()]),
                                 ["released", "settled none"])
                wait_for(lambda: buses.held() == [], message=f"late release: {buses.held()}")
                # a hold repeated holds once (with nothing held, it asks again); at exit
                # it is let go
                driver.send("hold")
                self.assertEqual(driver.line(), f"settled {case.route}")
                driver.send("hold")
                if case.route == "none":
                    self.assertEqual(driver.line(), "settled none")
                self.assertEqual(buses.held(), expected)
                driver.send("exit")
                self.assertEqual(driver.line(), "exited")
            finally:
                status, stderr = driver.finish()
            self.assertEqual(status, 0, stderr)
            # the exit's release had left before the process ended
            self.assertEqual(buses.held(), [])
            # nothing said about a service that did not answer
            self.assertEqual(stderr, "")
            if case.route == "portal":
                inhibits = buses.portal_inhibits()
                self.assertEqual(len(inhibits), 4, inhibits)
                self.assertTrue(all(closed for _, closed in inhibits), inhibits)
            if case.route == "logind":
                locks = [(m, [str(a) for a in args]) for m, args in buses.calls("logind")
                         if m != "ListInhibitors"]
                self.assertEqual(locks, [("Inhibit", list(IDLE_LOCK))] * 4, "idle lock, block mode")
                # a process that ends without letting go loses its lock with it
                driver = Driver(buses)
                try:
                    driver.send("hold")
                    self.assertEqual(driver.line(), "settled logind")
                    self.assertEqual(buses.held(), expected)
                    driver.send("vanish")
                finally:
                    driver.finish()
                wait_for(lambda: buses.held() == [], message=f"at the end: {buses.held()}")
        finally:
            buses.close()


if __name__ == "__main__":
    DRIVER = test_shutdown_backends.main("sleep_inhibitor_driver")
    unittest.main()
