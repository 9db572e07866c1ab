"""The shutdown's notice against python3-dbusmock's notification daemon.

Each case starts its own two dbus-daemons (as test_shutdown_backends.py does;
nothing can be activated on them and no default bus is used), the daemon's mock
on the session bus unless the case has none, and shutdown_notice_driver with the
two addresses. It sends the driver show / withdraw / exit, reads the calls from
the mock and answers through signals that the mock emits, as a daemon does.

    /usr/bin/python3 test_shutdown_notice.py PATH/TO/shutdown_notice_driver
"""

import json
import unittest
from dataclasses import dataclass, field

import dbus
import dbus.lowlevel

import test_shutdown_backends
import test_sleep_inhibitor
from test_shutdown_backends import MOCK_IFACE, REFUSE, PrivateBuses
from test_sleep_inhibitor import Driver, wait_for

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"
CANCEL = "cancel-shutdown"
ACTIONS = ["default", "显示主窗体", CANCEL, "取消定时关机"]
# Notify as the template has it, its answer half a second late.
SLOW_NOTIFY = "import time; time.sleep(0.5); ret = self.next_id; self.next_id += 1"


@dataclass
class Case:
    capabilities: str = "actions body"
    daemon: bool = True
    notify: str = None  # code in place of the template's Notify
    session_bus: bool = True
    system_bus: bool = True
    session_mocks: list = field(default_factory=list)
    can_power_off: str = None


class Buses(PrivateBuses):
    def start_mocks(self):
        super().start_mocks()
        if not self.case.daemon:
            return
        params = json.dumps({"capabilities": self.case.capabilities})
        self._mock("notifications", ["--session", "--template", "notification_daemon",
                                     "-p", params], "session", NAME)
        self.mocks["notifications"] = ("session", NAME, PATH)
        if self.case.notify:
            self.mock_object("notifications").AddMethod(
                IFACE, "Notify", "susssasa{sv}i", "u", self.case.notify,
                dbus_interface=MOCK_IFACE)

    def notify_calls(self, method="Notify"):
        if "notifications" not in self.mocks:
            return []
        return [args for m, args in self.calls("notifications") if m == method]

    def open_ids(self):
        """Notices shown and not closed: the template numbers them from 1."""
        shown = set(range(1, len(self.notify_calls()) + 1))
        return shown - {int(a[0]) for a in self.notify_calls("CloseNotification")}

    def emit(self, signal, signature, args):
        self.mock_object("notifications").EmitSignal(IFACE, signal, signature, args,
                                                     dbus_interface=MOCK_IFACE)

    def forge(self, signal, signature, args):
        """The same signal, sent by someone other than the daemon."""
        message = dbus.lowlevel.SignalMessage(PATH, IFACE, signal)
        message.append(*args, signature=signature)
        self.conn("session").send_message(message)


class ShutdownNoticeTest(unittest.TestCase):
    def start(self, case):
        buses = Buses(case)
        self.addCleanup(buses.close)
        buses.start_mocks()
        driver = Driver(buses)
        self.addCleanup(lambda: self.assertEqual(driver.finish(), (0, ""), "nothing said"))
        return buses, driver

    def test_shown_answered_and_withdrawn(self):
        buses, driver = self.start(Case())
        driver.send("show")
        self.assertEqual(driver.line(), "settled 1")
        (app, replaces, icon, summary, body, actions, hints, timeout), = buses.notify_calls()
        self.assertEqual((str(app), int(replaces), str(summary), str(body)),
                         ("Tikmara", 0, "定时关机", "将于 23:30:00 关机"))
        self.assertEqual([str(a) for a in actions], ACTIONS)
        self.assertIsInstance(hints["urgency"], dbus.Byte)
        self.assertEqual(int(hints["urgency"]), 2, "critical")
        self.assertEqual(int(timeout), 0, "never expires")
        self.assert_image(hints)

        # Another notice's action, ours forged by another sender, an unknown key: none
        # is passed on, and the click that follows is.
        buses.emit("ActionInvoked", "us", [2, CANCEL])
        buses.forge("ActionInvoked", "us", [dbus.UInt32(1), CANCEL])
        buses.emit("ActionInvoked", "us", [1, "snooze"])
        buses.emit("ActionInvoked", "us", [1, "default"])
        self.assertEqual(driver.line(), "answer clicked")
        buses.emit("ActionInvoked", "us", [1, CANCEL])
        self.assertEqual(driver.line(), "answer cancel")

        # Withdrawn: closed (the template then says NotificationClosed), and a late
        # action is not passed on; the next line is the next show's.
        driver.send("withdraw")
        self.assertEqual(driver.line(), "withdrawn")
        wait_for(lambda: buses.notify_calls("CloseNotification"), message="the close")
        buses.emit("ActionInvoked", "us", [1, CANCEL])
        driver.send("show")
        self.assertEqual(driver.line(), "settled 2")

        # Dismissed by the user: nothing left to close at the withdrawal.
        buses.emit("NotificationClosed", "uu", [2, 2])
        buses.emit("ActionInvoked", "us", [2, CANCEL])
        driver.send("withdraw")
        self.assertEqual(driver.line(), "withdrawn")
        driver.send("exit")
        self.assertEqual(driver.line(), "exited")
        self.assertEqual([int(a[0]) for a in buses.notify_calls("CloseNotification")], [1])

    def assert_image(self, hints):
        """The program's icon as pixels, (iiibiiay): a desktop that has not installed
        the program cannot find its icon by name."""
        image = hints["image-data"]
        self.assertIsInstance(image, dbus.Struct)
        width, height, stride, alpha, bits, channels, data = image
        for number in (width, height, stride, bits, channels):
            self.assertIsInstance(number, dbus.Int32)
        self.assertIsInstance(alpha, dbus.Boolean)
        self.assertEqual(data.signature, "y")
        self.assertEqual((int(width), int(height)), (64, 64))
        self.assertEqual((bool(alpha), int(bits), int(channels)), (True, 8, 4))
        self.assertGreaterEqual(int(stride), int(width) * 4)
        data = bytes(data)
        self.assertEqual(len(data), int(stride) * (int(height) - 1) + int(width) * 4)

        def pixel(x, y):
            at = y * int(stride) + x * 4
            return tuple(data[at:at + 4])
        # The round dial on a clear ground: clear corners, an opaque middle.
        self.assertEqual(pixel(0, 0)[3], 0, "a clear corner")
        self.assertEqual(pixel(32, 32)[3], 255, "an opaque middle")
        self.assertGreater(len({pixel(x, y) for y in range(64) for x in range(64)}), 16,
                           "a picture, not a fill")

    def test_activation_token_for_the_click(self):
        # The token that comes just before the click's ActionInvoked is in the
        # environment while the click is answered (where Qt's Wayland plugin takes it to
        # raise the window), and only then: another notice's token, ours forged by
        # another sender, and a token spent or withdrawn are not used.
        buses, driver = self.start(Case())
        driver.send("show")
        self.assertEqual(driver.line(), "settled 1")
        buses.emit("ActivationToken", "us", [1, "ours-1"])
        buses.forge("ActivationToken", "us", [dbus.UInt32(1), "forged"])
        buses.emit("ActivationToken", "us", [2, "another-notice"])
        buses.emit("ActionInvoked", "us", [1, "default"])
        self.assertEqual(driver.line(), "answer clicked token ours-1")
        driver.send("token")
        self.assertEqual(driver.line(), "token none", "gone once answered")

        # Spent: the next click has none of its own.
        buses.emit("ActionInvoked", "us", [1, "default"])
        self.assertEqual(driver.line(), "answer clicked")
        # The cancel action raises no window.
        buses.emit("ActivationToken", "us", [1, "ours-2"])
        buses.emit("ActionInvoked", "us", [1, CANCEL])
        self.assertEqual(driver.line(), "answer cancel")
        buses.emit("ActionInvoked", "us", [1, "default"])
        self.assertEqual(driver.line(), "answer clicked", "the cancel's token not kept")

        # A token for a notice since withdrawn is not the next notice's.
        buses.emit("ActivationToken", "us", [1, "ours-3"])
        driver.send("withdraw")
        self.assertEqual(driver.line(), "withdrawn")
        driver.send("show")
        self.assertEqual(driver.line(), "settled 2")
        buses.emit("ActionInvoked", "us", [2, "default"])
        self.assertEqual(driver.line(), "answer clicked")
        driver.send("exit")
        self.assertEqual(driver.line(), "exited")

    def test_a_daemon_without_actions(self):
        buses, driver = self.start(Case(capabilities="body body-markup"))
        driver.send("show")
        self.assertEqual(driver.line(), "settled 1")
        self.assertEqual(list(buses.notify_calls()[0][5]), [])
        driver.send("exit")
        self.assertEqual(driver.line(), "exited")

    def test_no_daemon_or_one_that_refuses(self):
        for case in (Case(daemon=False), Case(notify=REFUSE), Case(daemon=False, session_bus=False)):
            with self.subTest(case):
                buses, driver = self.start(case)
                driver.send("show")
                self.assertEqual(driver.line(), "settled 0")
                driver.send("exit")
                self.assertEqual(driver.line(), "exited")

    def test_withdrawn_while_the_answer_is_under_way(self):
        # Before the capabilities came back, while Notify is answered, after: the
        # notice never stays.
        buses, driver = self.start(Case(notify=SLOW_NOTIFY))
        for delay in (0, 100, 300, 700, 1200):
            with self.subTest(delay=delay):
                driver.send("show")
                driver.send(f"withdraw-after {delay}")
                lines = [driver.line()]
                if lines[0] != "withdrawn":
                    lines.append(driver.line())
                self.assertEqual(lines[-1], "withdrawn", lines)
                wait_for(lambda: not buses.open_ids(), message=f"still shown: {buses.open_ids()}")
        self.assertTrue(buses.notify_calls(), "no Notify was under way at any withdrawal")
        driver.send("exit")
        self.assertEqual(driver.line(), "exited")

    def test_exit_while_notify_is_answered(self):
        # The program ends while Notify is on its way: the notice that it shows is
        # closed as soon as its id comes, before the process is gone.
        buses, driver = self.start(Case(notify=SLOW_NOTIFY))
        driver.send("show")
        driver.send("exit-after 200")
        self.assertEqual(driver.line(), "exited")
        driver.proc.wait(10)
        self.assertEqual(len(buses.notify_calls()), 1)
        self.assertEqual([int(a[0]) for a in buses.notify_calls("CloseNotification")], [1])
        self.assertEqual(buses.open_ids(), set())

    def test_closed_at_exit(self):
        buses, driver = self.start(Case())
        driver.send("show")
        self.assertEqual(driver.line(), "settled 1")
        driver.send("exit")
        self.assertEqual(driver.line(), "exited")
        driver.proc.wait(10)
        # the close had left before the process ended
        self.assertEqual([int(a[0]) for a in buses.notify_calls("CloseNotification")], [1])


if __name__ == "__main__":
    test_sleep_inhibitor.DRIVER = test_shutdown_backends.main("shutdown_notice_driver")
    unittest.main()
