"""The session-end service against a portal that behaves as the real one does.

slow_portal.py names its request objects after the caller's bus name and sends
the monitor's Response before CreateMonitor returns, and its Inhibit answers
late. session_end_driver runs the service and plays the close question. Both on a
private session bus of the test's own (test_shutdown_backends.PrivateBuses).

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
INHIBIT_DELAY = 1.5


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


class SlowPortalTest(unittest.TestCase):
    def setUp(self):
        self.buses = PrivateBuses(SimpleNamespace(system_bus=True, session_bus=True))
        self.addCleanup(self.buses.close)
        self.portal = Lines([sys.executable, str(PORTAL), str(INHIBIT_DELAY)], self.buses.env())
        self.addCleanup(self.portal.end)
        self.assertEqual(self.portal.line(), "ready")
        self.driver = Lines([DRIVER, self.buses.system, self.buses.session], self.buses.env())
        self.addCleanup(self.driver.end)
        self.assertTrue(self.portal.line().startswith("monitor "))

    def query_end(self):
        """The session is answered within a second although the inhibitor comes later;
        then the question is asked; returns the inhibitor's request path."""
        self.portal.send("query-end")
        self.assertEqual(self.portal.line(), "inhibit")
        response = self.portal.line(2)
        self.assertTrue(response.startswith("query-end-response "), response)
        self.assertLess(float(response.split()[1]), 1.0)
        self.assertEqual(self.driver.line(), "asked")
        answered = self.portal.line(INHIBIT_DELAY + 2)
        self.assertTrue(answered.startswith("inhibit-answered "), answered)
        return answered.split()[1]

    def test_no_holds_until_running_again(self):
        request = self.query_end()
        self.driver.send("no")
        self.assertEqual(self.driver.line(), "answered")
        self.portal.quiet(1)  # still held
        self.portal.send("running")
        self.assertEqual(self.portal.line(), f"closed {request}")

    def test_yes_releases_and_quits(self):
        request = self.query_end()
        self.driver.send("yes")
        self.assertEqual(self.driver.line(), "answered")
        self.assertEqual(self.portal.line(), f"closed {request}")
        self.assertEqual(self.driver.line(), "quit")
        self.assertEqual(self.driver.line(), "exited")
        self.assertEqual(self.driver.proc.wait(5), 0)
        self.assertEqual(self.driver.end(), "")

    def test_called_off_before_the_inhibitor_came(self):
        # Running again while the inhibitor is still on its way: let go as it comes.
        self.portal.send("query-end")
        self.assertEqual(self.portal.line(), "inhibit")
        self.assertTrue(self.portal.line(2).startswith("query-end-response "))
        self.assertEqual(self.driver.line(), "asked")
        self.portal.send("running")
        answered = self.portal.line(INHIBIT_DELAY + 2)
        self.assertTrue(answered.startswith("inhibit-answered "), answered)
        self.assertEqual(self.portal.line(), f"closed {answered.split()[1]}")
        self.driver.send("no")
        self.assertEqual(self.driver.line(), "answered")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DRIVER = sys.argv.pop(1)
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    unittest.main(verbosity=2)
