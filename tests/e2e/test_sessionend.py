"""The end of the session, asked by an X session manager (XSMP).

The manager is tikmara_xsmp_manager (xsmp_manager.c), built with the tests and
found through TIKMARA_XSMP_MANAGER, which ctest sets.

Run: TIKMARA_XSMP_MANAGER=PATH /usr/bin/python3 tests/e2e/test_sessionend.py --app PATH
"""

import os
import select
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import WaitTimeout, wait_until  # noqa: E402
from tikmara_ui import CONFIRM_TEXT, NO, YES, Program, icon_centre, never_within  # noqa: E402


def setUpModule():
    harness.require_default_lang()
    if not os.access(os.environ.get("TIKMARA_XSMP_MANAGER", ""), os.X_OK):
        raise unittest.SkipTest("TIKMARA_XSMP_MANAGER does not name the built session manager")


class SessionManager:
    """The test's session manager: commands in, what the client did out, line by line."""

    def __init__(self, session):
        env = session.base_env()  # carries the session's marker: ended with it
        env["ICEAUTHORITY"] = str(session.tmp / "iceauthority")
        with open(session.artifact("xsmp-manager.log"), "ab") as log:
            self.proc = subprocess.Popen([os.environ["TIKMARA_XSMP_MANAGER"]], env=env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=log, start_new_session=True)
        self.pending = b""
        self.heard = []
        first = self.next(5)
        if not first.startswith("listening "):
            raise RuntimeError(f"session manager said {first!r}")
        # What a program needs to find this manager.
        self.env = {"SESSION_MANAGER": first.split(" ", 1)[1],
                    "ICEAUTHORITY": env["ICEAUTHORITY"]}

    def close(self):
        if self.proc.poll() is None:
            self.send("quit")
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()

    def send(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()

    def next(self, timeout):
        """The next line the manager prints; None when nothing comes within timeout."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 1024)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        self.heard.append(line.decode())
        return self.heard[-1]

    def expect(self, line, timeout=5):
        got = self.next(timeout)
        if got != line:
            raise WaitTimeout(f"session manager: expected {line!r}, got {got!r}; "
                              f"heard so far {self.heard}")

    def quiet(self, seconds):
        """Nothing more from the client for a while."""
        got = self.next(seconds)
        if got is not None:
            raise AssertionError(f"session manager heard {got!r} unexpectedly")


class SessionEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, tray=True, atspi=True)

    def setUp(self):
        self.sm = SessionManager(self.session)
        self.addCleanup(self.sm.close)
        self.p = Program(self.session, harness.options.app, env=self.sm.env)
        self.addCleanup(self.p.app.terminate)
        self.sm.expect("registered")

    def answer_end(self, button):
        """Announces the end of the session; the program asks, the test answers."""
        self.sm.send("shutdown")
        self.sm.expect("interact-request")
        box = self.p.box(CONFIRM_TEXT)
        self.assertEqual(box.name(), "提示")
        never_within(0.5, lambda: len(self.p.boxes(CONFIRM_TEXT)) > 1, "asked twice")
        self.p.press(box, button)

    def test_no_refuses_the_end(self):
        self.answer_end(NO)
        self.sm.expect("interact-done cancel=1")
        self.sm.expect("save-yourself-done success=0")
        self.sm.send("cancel")  # as a manager does when a client refuses
        never_within(1, lambda: not self.p.app.running(), "the program ended after No")
        self.assertTrue(self.p.shown())
        self.assertEqual(self.p.boxes(CONFIRM_TEXT), [])

    def test_yes_allows_the_end_and_asks_no_more(self):
        self.answer_end(YES)
        self.sm.expect("interact-done cancel=0")
        self.sm.expect("save-yourself-done success=1")
        self.sm.send("die")
        self.assertEqual(self.p.app.wait(10), 0)
        self.assertEqual(self.sm.heard.count("interact-request"), 1)

    def test_yes_then_the_manager_closes_first(self):
        # The manager closes its end right after "die": the program's own close of the
        # connection then writes to a closed socket, which must not kill it (SIGPIPE).
        self.answer_end(YES)
        self.sm.expect("interact-done cancel=0")
        self.sm.expect("save-yourself-done success=1")
        self.sm.send("die-close")
        self.sm.expect("dropped")
        self.assertEqual(self.p.app.wait(10), 0)

    def test_yes_then_called_off_keeps_the_icon(self):
        # Another program refuses the end after our Yes: the hidden program must
        # stay reachable through its icon.
        icon = self.p.hide()
        self.answer_end(YES)
        self.sm.expect("interact-done cancel=0")
        self.sm.expect("save-yourself-done success=1")
        self.sm.send("cancel")
        never_within(1, lambda: not self.p.app.running(), "the program ended")
        self.assertEqual(self.session.tray_icons(), [icon], "the icon stays")
        self.session.click(*icon_centre(icon))
        self.p.wait_shown()

        # And the next end of the session asks again.
        self.answer_end(NO)
        self.sm.expect("interact-done cancel=1")

    def test_without_interaction_the_session_just_ends(self):
        self.sm.send("shutdown-fast")
        self.sm.expect("save-yourself-done success=1")
        self.assertEqual(self.p.boxes(CONFIRM_TEXT), [])
        self.sm.send("die")
        self.assertEqual(self.p.app.wait(10), 0)

    def test_die_while_hidden_removes_the_icon(self):
        self.p.hide()
        self.answer_end(YES)
        self.sm.expect("interact-done cancel=0")
        self.sm.expect("save-yourself-done success=1")
        self.sm.send("die")
        self.assertEqual(self.p.app.wait(10), 0)
        wait_until(lambda: not self.session.tray_icons(), 5, message="the icon to go")


if __name__ == "__main__":
    harness.main()
