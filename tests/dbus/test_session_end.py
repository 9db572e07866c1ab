"""The session-end service against a portal that answers in the real one's order.

slow_portal.py replies to every call at once and says later, in the request's Response,
whether the inhibitor is in force. session_end_driver runs the service and plays the
close question. Both on a private session bus of the test's own
(test_shutdown_backends.PrivateBuses).

    /usr/bin/python3 test_session_end.py PATH/TO/session_end_driver
"""

import sys
import unittest
from pathlib import Path
from types import SimpleNamespace

import test_sleep_inhibitor
from test_shutdown_backends import PrivateBuses

DRIVER = None  # set from the command line
PORTAL = Path(__file__).resolve().parent / "slow_portal.py"


class Lines(test_sleep_inhibitor.Lines):
    """The driver and the portal, read line by line with a time limit."""

    def quiet(self, seconds):
        """Nothing more said for a while."""
        if b"\n" in self.buffer or self.sel.select(seconds):
            raise AssertionError(f"{self.proc.args[0]} said {self.line()!r}")

    def end(self):
        """Ends the process (once); returns what it wrote to standard error."""
        if self.proc.stdout.closed:
            return self.stderr
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.stderr = self.close()
        return self.stderr

    def expect(self, word, timeout=3):
        """The next line, which starts with word; returns the rest."""
        line = self.line(timeout)
        if line.split(" ", 1)[0] != word:
            raise AssertionError(f"expected {word!r}, got {line!r}")
        return line.partition(" ")[2]


class PortalCase(unittest.TestCase):
    RESPONSE_DELAY = 0.3  # from Inhibit's reply to its Response

    def setUp(self):
        self.buses = PrivateBuses(SimpleNamespace(system_bus=True, session_bus=True))
        self.addCleanup(self.buses.close)
        self.start_portal()
        self.driver = Lines([DRIVER, self.buses.system, self.buses.session], self.buses.env())
        self.addCleanup(self.driver.end)
        self.session = self.portal.expect("monitor")

    def start_portal(self):
        self.portal = Lines([sys.executable, str(PORTAL), str(self.RESPONSE_DELAY)],
                            self.buses.env())
        self.addCleanup(self.portal.end)
        self.assertEqual(self.portal.line(), "ready")

    def query_end(self):
        """Query-end: the inhibitor is asked for; returns its request's path."""
        self.portal.send("query-end")
        return self.portal.expect("inhibit")


class HeldBeforeAnswerTest(PortalCase):
    def held_then_answered(self):
        request = self.query_end()
        self.assertEqual(self.portal.expect("held"), request,
                         "the session was answered before the inhibitor was in force")
        seconds = float(self.portal.expect("query-end-response"))
        self.assertLess(seconds, 1.0)
        self.assertGreaterEqual(seconds, self.RESPONSE_DELAY)
        self.assertEqual(self.driver.line(), "asked")
        return request

    def test_no_holds_until_running_again(self):
        request = self.held_then_answered()
        self.driver.send("no")
        self.assertEqual(self.driver.line(), "answered")
        self.portal.quiet(1)  # still held
        self.portal.send("running")
        self.assertEqual(self.portal.expect("closed"), request)

    def test_yes_releases_and_quits(self):
        request = self.held_then_answered()
        self.driver.send("yes")
        self.assertEqual(self.driver.line(), "answered")
        self.assertEqual(self.portal.expect("closed"), request)
        self.assertEqual(self.driver.line(), "quit")
        self.assertEqual(self.portal.expect("session-closed"), self.session)
        self.assertEqual(self.driver.line(), "exited")
        self.assertEqual(self.driver.proc.wait(5), 0)
        self.assertEqual(self.driver.end(), "")

    def test_called_off_before_the_inhibitor_came(self):
        # Running again while the inhibitor is still on its way: withdrawn at once.
        request = self.query_end()
        self.portal.send("running")
        self.assertEqual(self.portal.expect("withdrawn"), request)
        self.portal.expect("query-end-response")
        self.assertEqual(self.driver.line(), "asked")
        self.driver.send("no")
        self.assertEqual(self.driver.line(), "answered")
        self.portal.quiet(0.5)

    def test_refused_inhibitor_is_not_held(self):
        self.portal.send("refuse")
        request = self.query_end()
        self.assertEqual(self.portal.expect("refused"), request)
        self.portal.expect("query-end-response")
        self.assertEqual(self.driver.line(), "asked")
        self.driver.send("no")
        self.assertEqual(self.driver.line(), "answered")
        # Nothing to let go: the request object is gone.
        self.portal.send("running")
        self.portal.quiet(0.5)

    def test_closed_monitor_is_taken_up_again(self):
        # One end first: the program listens to the monitor by then.
        request = self.held_then_answered()
        self.driver.send("no")
        self.assertEqual(self.driver.line(), "answered")
        self.portal.send("running")
        self.assertEqual(self.portal.expect("closed"), request)
        self.portal.send("close-session")
        session = self.portal.expect("monitor")
        self.assertNotEqual(session, self.session)
        self.held_then_answered()

    def test_restarted_portal_is_taken_up_again(self):
        self.portal.end()
        self.start_portal()
        self.portal.expect("monitor")
        self.held_then_answered()


class LateResponseTest(PortalCase):
    RESPONSE_DELAY = 1.5  # longer than the session waits

    def test_answered_at_the_deadline(self):
        request = self.query_end()
        seconds = float(self.portal.expect("query-end-response"))
        self.assertGreaterEqual(seconds, 0.45)
        self.assertLess(seconds, 1.0)
        self.assertEqual(self.driver.line(), "asked")
        self.assertEqual(self.portal.expect("held", 3), request)
        self.driver.send("yes")
        self.assertEqual(self.portal.expect("closed"), request)
        self.assertEqual(self.driver.line(), "answered")
        self.assertEqual(self.driver.line(), "quit")


class LaterPortalTest(unittest.TestCase):
    def test_portal_that_appears_after_the_start(self):
        buses = PrivateBuses(SimpleNamespace(system_bus=True, session_bus=True))
        self.addCleanup(buses.close)
        driver = Lines([DRIVER, buses.system, buses.session], buses.env())
        self.addCleanup(driver.end)
        driver.quiet(0.5)
        portal = Lines([sys.executable, str(PORTAL), "0.3"], buses.env())
        self.addCleanup(portal.end)
        self.assertEqual(portal.line(), "ready")
        session = portal.expect("monitor")
        self.assertTrue(session.endswith("_1") or session.endswith("_2"), session)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DRIVER = sys.argv.pop(1)
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    unittest.main(verbosity=2)
