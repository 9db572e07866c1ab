"""Following the StatusNotifierItem watcher, against python3-dbusmock.

Each case starts its own two dbus-daemons (as test_shutdown_backends.py does), a mock
watcher (org.kde.StatusNotifierWatcher) where the case wants one, and
notification_hosts_driver with the two addresses. The driver answers "present" at
once with what it last heard, "wait" once the watcher has answered, and "ask" as a
new icon is told. A watcher that stops (SIGSTOP) keeps what it last said until a
question to it goes unanswered for a second; one whose process ends is gone.

    /usr/bin/python3 test_notification_hosts.py PATH/TO/notification_hosts_driver
"""

import os
import signal
import time
import unittest
from dataclasses import dataclass

import dbus

import test_shutdown_backends
import test_sleep_inhibitor
from test_shutdown_backends import MOCK_IFACE, PrivateBuses
from test_sleep_inhibitor import Driver

WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
           "org.kde.StatusNotifierWatcher")
HOST_PROPERTY = "IsStatusNotifierHostRegistered"
# As a watcher does it: the property changes without PropertiesChanged, and the signal
# tells. Hosts leave the same way, with the signal that some watchers have for it.
HOST_CHANGE = ("self.props['%s']['%s'] = dbus.Boolean(%%s); "
               "self.EmitSignal('%s', '%%s', '', [])" % (WATCHER[2], HOST_PROPERTY, WATCHER[2]))
# The driver's answer to "present" must come at once, whatever the watcher does.
PROMPT = 1.0


@dataclass
class Case:
    name: str
    # for PrivateBuses
    session_bus: bool = True
    system_bus: bool = True


class Buses(PrivateBuses):
    def start_watcher(self, host_registered):
        name, path, iface = WATCHER
        self._mock("watcher", ["--session", name, path, iface], "session", name)
        self.mocks["watcher"] = ("session", name, path)
        self.watcher_proc = self.procs[-1]
        watcher = self.mock_object("watcher")
        watcher.AddProperty(iface, HOST_PROPERTY, dbus.Boolean(host_registered),
                            dbus_interface=MOCK_IFACE)
        watcher.AddMethods(iface, [
            ("RegisterStatusNotifierHost", "s", "",
             HOST_CHANGE % ("True", "StatusNotifierHostRegistered")),
            ("LoseHost", "", "", HOST_CHANGE % ("False", "StatusNotifierHostUnregistered")),
        ], dbus_interface=MOCK_IFACE)

    def host_property(self, value):
        """Sets the property; the mock tells with PropertiesChanged."""
        self.mock_object("watcher").Set(WATCHER[2], HOST_PROPERTY, dbus.Boolean(value),
                                        dbus_interface=dbus.PROPERTIES_IFACE)

    def register_host(self):
        self.mock_object("watcher").RegisterStatusNotifierHost(":1.999",
                                                               dbus_interface=WATCHER[2])

    def lose_host(self):
        self.mock_object("watcher").LoseHost(dbus_interface=WATCHER[2])

    def signal_watcher(self, sig):
        os.kill(self.watcher_proc.pid, sig)


class Hosts:
    """The driver, asked and answered line by line."""

    def __init__(self, buses):
        self.driver = Driver(buses)

    def present(self):
        self.driver.send("present")
        started = time.monotonic()
        line = self.driver.line(timeout=PROMPT)
        if time.monotonic() - started > PROMPT:
            raise AssertionError(f"'present' took {time.monotonic() - started:.1f} s")
        return {"present yes": True, "present no": False}[line]

    def becomes(self, value, timeout=5):
        deadline = time.monotonic() + timeout
        while self.present() != value:
            if time.monotonic() > deadline:
                raise AssertionError(f"present did not become {value} in {timeout} s")
            time.sleep(0.05)

    def stays(self, value, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.present() != value:
                raise AssertionError(f"present changed from {value} within {seconds} s")
            time.sleep(0.1)

    def close(self):
        self.driver.proc.stdin.close()
        code, stderr = self.driver.finish()
        return code, stderr


class NotificationHostsTest(unittest.TestCase):
    def setUp(self):
        self.buses = Buses(Case(self.id()))
        self.buses.mocks = {}
        self.addCleanup(self.buses.close)

    def start(self):
        hosts = Hosts(self.buses)

        def end():
            # A stopped watcher would not end on the buses' SIGTERM.
            if hasattr(self.buses, "watcher_proc"):
                self.buses.signal_watcher(signal.SIGCONT)
            code, stderr = hosts.close()
            self.assertEqual(code, 0, stderr)
        self.addCleanup(end)
        return hosts

    def test_no_watcher(self):
        hosts = self.start()
        hosts.driver.send("wait")
        self.assertEqual(hosts.driver.line(), "answered", "nothing to wait for")
        self.assertFalse(hosts.present())

    def test_watcher_with_a_host(self):
        self.buses.start_watcher(host_registered=True)
        hosts = self.start()
        hosts.becomes(True)

    def test_watcher_comes_later(self):
        hosts = self.start()
        hosts.stays(False, 0.5)
        # As on a desktop: the watcher first, then the host registers with it. (The
        # mock takes its name before it has the property.)
        self.buses.start_watcher(host_registered=False)
        self.buses.register_host()
        hosts.becomes(True)

    def test_hosts_come_and_go(self):
        self.buses.start_watcher(host_registered=False)
        hosts = self.start()
        hosts.driver.send("wait")
        self.assertEqual(hosts.driver.line(), "answered")
        self.assertFalse(hosts.present(), "a watcher without a host shows no icon")
        self.buses.register_host()
        hosts.becomes(True)
        self.buses.lose_host()
        hosts.becomes(False)
        # A watcher that tells through PropertiesChanged instead.
        self.buses.host_property(True)
        hosts.becomes(True)
        self.buses.host_property(False)
        hosts.becomes(False)

    def test_stopped_watcher_is_not_gone(self):
        self.buses.start_watcher(host_registered=True)
        hosts = self.start()
        hosts.becomes(True)
        self.buses.signal_watcher(signal.SIGSTOP)
        # Nothing asked: what it last said stands.
        hosts.stays(True, 1.5)
        hosts.driver.send("wait")
        self.assertEqual(hosts.driver.buffer, b"", "no answer from a stopped watcher")
        self.buses.signal_watcher(signal.SIGCONT)
        self.assertEqual(hosts.driver.line(), "answered")
        self.assertTrue(hosts.present())

    def test_stopped_watcher_asked(self):
        # A new icon is told "silent" within about a second, and no longer counts on the
        # watcher's last answer; the answer that comes once it runs again is passed on.
        self.buses.start_watcher(host_registered=True)
        hosts = self.start()
        hosts.becomes(True)
        self.buses.signal_watcher(signal.SIGSTOP)
        hosts.driver.send("ask")
        asked = time.monotonic()
        self.assertEqual(hosts.driver.line(timeout=3), "ask silent")
        self.assertGreater(time.monotonic() - asked, 0.8, "silent too soon")
        hosts.becomes(False, timeout=2)
        hosts.stays(False, 1)
        self.assertEqual(hosts.driver.buffer, b"", "no answer from a stopped watcher")
        self.buses.signal_watcher(signal.SIGCONT)
        self.assertEqual(hosts.driver.line(), "ask yes")
        self.assertTrue(hosts.present())
        # Answering again: told at once, nothing silent.
        hosts.driver.send("ask")
        self.assertEqual(hosts.driver.line(timeout=PROMPT), "ask yes")

    def test_asked_without_or_with_a_host(self):
        hosts = self.start()
        hosts.driver.send("ask")
        self.assertEqual(hosts.driver.line(timeout=PROMPT), "ask no", "no watcher")
        self.buses.start_watcher(host_registered=False)
        hosts.driver.send("wait")
        self.assertEqual(hosts.driver.line(), "answered")
        hosts.driver.send("ask")
        self.assertEqual(hosts.driver.line(timeout=PROMPT), "ask no", "a watcher, no host")
        self.buses.register_host()
        hosts.becomes(True)
        hosts.driver.send("ask")
        self.assertEqual(hosts.driver.line(timeout=PROMPT), "ask yes")

    def test_stopped_watcher_that_ends(self):
        self.buses.start_watcher(host_registered=True)
        hosts = self.start()
        hosts.becomes(True)
        self.buses.signal_watcher(signal.SIGSTOP)
        hosts.driver.send("wait")
        # the question goes unanswered: no longer counted on
        hosts.becomes(False, timeout=3)
        self.buses.signal_watcher(signal.SIGKILL)
        self.assertEqual(hosts.driver.line(), "answered", "nobody left to wait for")
        self.assertFalse(hosts.present())


if __name__ == "__main__":
    # The driver that test_sleep_inhibitor's Driver starts.
    test_sleep_inhibitor.DRIVER = test_shutdown_backends.main("notification_hosts_driver")
    unittest.main()
