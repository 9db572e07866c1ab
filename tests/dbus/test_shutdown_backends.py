"""The shutdown request's backends, against python3-dbusmock on private buses.

Each case starts its own two dbus-daemons (standing in for the session and the
system bus; their configuration has no service directories, so nothing can be
activated on them), starts the mocks the case names, waits until each owns its
name, and runs shutdown_driver with the two addresses.  It then reads back what
every mock was asked (org.freedesktop.DBus.Mock.GetCalls) and the one line the
request wrote to stderr.

Nothing here uses the default buses: every connection is made to an address
that this file's own daemon printed, and a mock that does not come up fails
the case.

    /usr/bin/python3 test_shutdown_backends.py PATH/TO/shutdown_driver
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

import dbus

MOCK_IFACE = "org.freedesktop.DBus.Mock"
DRIVER = None  # set from the command line

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Mocks by key: bus, name, path, interface, and the methods to add as
# (name, in signature, code).  The logind mock comes from dbusmock's template.
REFUSE = ("raise dbus.exceptions.DBusException('refused by the mock', "
          "name='org.freedesktop.DBus.Error.AccessDenied')")
SESSION_MOCKS = {
    "gnome": ("org.gnome.SessionManager", "/org/gnome/SessionManager",
              "org.gnome.SessionManager", [("Shutdown", "", "")]),
    "gnome-refuses": ("org.gnome.SessionManager", "/org/gnome/SessionManager",
                      "org.gnome.SessionManager", [("Shutdown", "", REFUSE)]),
    # answers after two seconds, as a session manager answers only when done
    "gnome-slow": ("org.gnome.SessionManager", "/org/gnome/SessionManager",
                   "org.gnome.SessionManager", [("Shutdown", "", "import time; time.sleep(2)")]),
    "ksmserver": ("org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface",
                  [("logout", "iii", "")]),
    "kde-shutdown": ("org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown",
                     [("logoutAndShutdown", "", ""), ("logout", "", "")]),
    "xfce": ("org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager",
             [("Shutdown", "b", ""), ("Logout", "bb", "")]),
}
LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1")

GNOME = "tikmara: shutdown via org.gnome.SessionManager"
LOGIND_LINE = "tikmara: shutdown via org.freedesktop.login1"
REFUSED = ": org.freedesktop.DBus.Error.AccessDenied: refused by the mock"


@dataclass
class Case:
    name: str
    session_mocks: list = field(default_factory=list)
    can_power_off: str = None  # None: no logind mock
    logind_refuses: bool = False
    session_bus: bool = True
    system_bus: bool = True
    calls: dict = field(default_factory=dict)  # mock key -> [(method, args)]
    line: str = ""  # regular expression for the whole stderr line
    answer_is_late: bool = False


CANPOWEROFF = ("CanPowerOff", [])
POWEROFF = ("PowerOff", [True])

CASES = [
    Case("logind alone, CanPowerOff yes", can_power_off="yes",
         calls={"logind": [CANPOWEROFF, POWEROFF]}, line=re.escape(LOGIND_LINE)),
    Case("logind alone, CanPowerOff challenge", can_power_off="challenge",
         calls={"logind": [CANPOWEROFF, POWEROFF]}, line=re.escape(LOGIND_LINE)),
    # the look-up's answer changes nothing: PowerOff is asked anyway, and its
    # refusal is what the line reports
    Case("logind alone, CanPowerOff no", can_power_off="no", logind_refuses=True,
         calls={"logind": [CANPOWEROFF, POWEROFF]},
         line=re.escape(LOGIND_LINE + REFUSED)),
    Case("GNOME preferred over logind", ["gnome"], can_power_off="yes",
         calls={"gnome": [("Shutdown", [])], "logind": [CANPOWEROFF]}, line=re.escape(GNOME)),
    Case("GNOME error is final", ["gnome-refuses"], can_power_off="yes",
         calls={"gnome-refuses": [("Shutdown", [])], "logind": [CANPOWEROFF]},
         line=re.escape(GNOME + REFUSED)),
    Case("GNOME preferred over KDE and XFCE", ["gnome", "ksmserver", "kde-shutdown", "xfce"],
         can_power_off="yes",
         calls={"gnome": [("Shutdown", [])], "ksmserver": [], "kde-shutdown": [], "xfce": [],
                "logind": [CANPOWEROFF]},
         line=re.escape(GNOME)),
    Case("KDE", ["ksmserver", "kde-shutdown"], can_power_off="yes",
         calls={"ksmserver": [], "kde-shutdown": [("logoutAndShutdown", [])],
                "logind": [CANPOWEROFF]},
         line=re.escape("tikmara: shutdown via org.kde.Shutdown")),
    Case("KDE preferred over XFCE", ["ksmserver", "kde-shutdown", "xfce"], can_power_off="yes",
         calls={"kde-shutdown": [("logoutAndShutdown", [])], "xfce": [],
                "logind": [CANPOWEROFF]},
         line=re.escape("tikmara: shutdown via org.kde.Shutdown")),
    # without ksmserver, a lone org.kde.Shutdown is no KDE session
    Case("org.kde.Shutdown alone is not KDE", ["kde-shutdown"], can_power_off="yes",
         calls={"kde-shutdown": [], "logind": [CANPOWEROFF, POWEROFF]},
         line=re.escape(LOGIND_LINE)),
    Case("XFCE, allowing programs to save", ["xfce"], can_power_off="yes",
         calls={"xfce": [("Shutdown", [True])], "logind": [CANPOWEROFF]},
         line=re.escape("tikmara: shutdown via org.xfce.SessionManager")),
    Case("a late answer does not hold up the loop", ["gnome-slow"], can_power_off="yes",
         calls={"gnome-slow": [("Shutdown", [])], "logind": [CANPOWEROFF]},
         line=re.escape(GNOME), answer_is_late=True),
    Case("no session bus: logind", session_bus=False, can_power_off="yes",
         calls={"logind": [CANPOWEROFF, POWEROFF]}, line=re.escape(LOGIND_LINE)),
    Case("nobody on the system bus", line=re.escape(LOGIND_LINE)
         + r": org\.freedesktop\.DBus\.Error\.ServiceUnknown: .+"),
    Case("no buses at all", session_bus=False, system_bus=False,
         line=re.escape(LOGIND_LINE) + r": org\.freedesktop\.DBus\.Error\.\w+: .+"),
]


class PrivateBuses:
    """Two dbus-daemons of our own, plus the mocks on them."""

    def __init__(self, case):
        self.case = case
        self.tmp = Path(tempfile.mkdtemp(prefix="tikmara-dbus-"))
        self.procs = []
        self.mock_logs = []
        self.conns = {}
        self.system = self._daemon("system") if case.system_bus else self._absent("system")
        self.session = self._daemon("session") if case.session_bus else self._absent("session")

    def _absent(self, name):
        # A socket that nobody listens on: connecting fails at once.
        return f"unix:path={self.tmp / (name + '-absent')}"

    def _daemon(self, name):
        socket = self.tmp / f"{name}.socket"
        config = self.tmp / f"{name}.conf"
        config.write_text(BUS_CONFIG.format(socket=socket))
        log = self.tmp / f"{name}-bus.log"
        with open(log, "wb") as err:
            proc = subprocess.Popen(
                ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                 "--print-address=1"],
                stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL, env=self.env())
        self.procs.append(proc)
        address = proc.stdout.readline().decode().strip()
        if not address.startswith(f"unix:path={socket}"):
            raise AssertionError(f"{name} bus did not come up at our socket: {address!r} "
                                 f"{log.read_text(errors='replace')}")
        return address

    def env(self):
        # Built from nothing, so no address of the desktop's buses can leak in.
        e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.tmp),
             "LANG": "C.UTF-8"}
        if hasattr(self, "session"):
            e["DBUS_SESSION_BUS_ADDRESS"] = self.session
            e["DBUS_SYSTEM_BUS_ADDRESS"] = self.system
        return e

    def conn(self, bus):
        if bus not in self.conns:
            address = self.system if bus == "system" else self.session
            self.conns[bus] = dbus.bus.BusConnection(address)
        return self.conns[bus]

    def _mock(self, key, argv, bus, name):
        log = open(self.tmp / f"mock-{key}.log", "w+b")
        self.mock_logs.append((key, log))
        self.procs.append(subprocess.Popen(
            [sys.executable, "-m", "dbusmock", *argv], env=self.env(),
            stdin=subprocess.DEVNULL, stdout=log, stderr=log))
        deadline = time.monotonic() + 10
        while not self.conn(bus).name_has_owner(name):
            if time.monotonic() > deadline:
                log.seek(0)
                raise AssertionError(f"mock {key} did not take {name}: {log.read().decode()}")
            time.sleep(0.05)

    def start_mocks(self):
        self.mocks = {}
        if self.case.can_power_off is not None:
            params = '{"CanPowerOff": "%s"}' % self.case.can_power_off
            self._mock("logind", ["--template", "logind", "-p", params], "system", LOGIND[0])
            self.mocks["logind"] = ("system", *LOGIND)
            if self.case.logind_refuses:
                self.mock_object("logind").AddMethod(
                    "org.freedesktop.login1.Manager", "PowerOff", "b", "", REFUSE,
                    dbus_interface=MOCK_IFACE)
        for key in self.case.session_mocks:
            name, path, iface, methods = SESSION_MOCKS[key]
            self._mock(key, ["--session", name, path, iface], "session", name)
            self.mocks[key] = ("session", name, path)
            for method, in_sig, code in methods:
                self.mock_object(key).AddMethod(iface, method, in_sig, "", code,
                                                dbus_interface=MOCK_IFACE)

    def mock_object(self, key):
        bus, name, path = self.mocks[key]
        return self.conn(bus).get_object(name, path)

    def calls(self, key):
        got = self.mock_object(key).GetCalls(dbus_interface=MOCK_IFACE)
        return [(str(method), [bool(a) if isinstance(a, dbus.Boolean) else a for a in args])
                for _, method, args in got]

    def close(self):
        for c in self.conns.values():
            c.close()
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            if p.stdout:
                p.stdout.close()
        for _, log in self.mock_logs:
            log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class ShutdownBackendsTest(unittest.TestCase):
    def test_backends(self):
        for case in CASES:
            with self.subTest(case.name):
                self.run_case(case)

    def run_case(self, case):
        buses = PrivateBuses(case)
        try:
            buses.start_mocks()
            result = subprocess.run([DRIVER, buses.system, buses.session], env=buses.env(),
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stderr.splitlines()
            answers = [l for l in lines if l.startswith("tikmara:")]
            self.assertEqual(len(answers), 1, result.stderr)
            self.assertRegex(answers[0], "^" + case.line + "$")
            if case.answer_is_late:
                stall = re.search(r"^shutdown_driver: longest stall (\d+) ms$", result.stderr, re.M)
                self.assertIsNotNone(stall, result.stderr)
                # the answer took two seconds; the loop went on meanwhile
                self.assertLess(int(stall.group(1)), 1000, result.stderr)
            seen = {key: buses.calls(key) for key in buses.mocks}
            self.assertEqual(seen, {key: case.calls.get(key, []) for key in buses.mocks})
            # every expected mock was up
            self.assertLessEqual(case.calls.keys(), buses.mocks.keys())
        finally:
            buses.close()


def interrupt(signum, _frame):
    raise KeyboardInterrupt(signal.Signals(signum).name)


def main(driver_name):
    """Runs the module's tests against the driver named first on the command line."""
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} PATH/TO/{driver_name} [unittest args]")
    driver = sys.argv.pop(1)
    # A runner's SIGTERM (a ctest timeout) stops the run like Ctrl+C, which
    # unittest does not swallow, and the case still ends its daemons and mocks.
    signal.signal(signal.SIGTERM, interrupt)
    return driver


if __name__ == "__main__":
    DRIVER = main("shutdown_driver")
    unittest.main()
