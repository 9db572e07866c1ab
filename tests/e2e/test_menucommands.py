"""The update command and the close confirmation in the real program.

Run: /usr/bin/python3 tests/e2e/test_menucommands.py --app PATH [--artifacts DIR]
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from tikmara_ui import CONFIRM_TEXT, NO, YES, Program, never_within  # noqa: E402

# Stands in for the desktop's xdg-open: writes how many arguments it got, then each.
FAKE_XDG_OPEN = """#!/bin/sh
{ echo "$#"; for a in "$@"; do printf '%s\\n' "$a"; done; } > "$FAKE_XDG_OPEN_LOG.tmp"
mv "$FAKE_XDG_OPEN_LOG.tmp" "$FAKE_XDG_OPEN_LOG"
"""


setUpModule = harness.require_default_lang


class MenuCommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, atspi=True)
        # The first synthetic key of a new X server now and then goes missing under
        # load (seen as an Alt+F4 that the window manager never acted on); a
        # harmless first key takes that.
        cls.session.key("shift")

    def launch(self, env=None):
        p = Program(self.session, harness.options.app, env=env)
        self.addCleanup(p.app.terminate)
        return p

    def test_update_opens_the_page_through_xdg_open(self):
        bin_dir = self.session.tmp / "fake-bin"
        bin_dir.mkdir(exist_ok=True)
        fake = bin_dir / "xdg-open"
        fake.write_text(FAKE_XDG_OPEN)
        fake.chmod(0o755)
        log = self.session.tmp / "xdg-open.log"
        p = self.launch({"PATH": f"{bin_dir}:/usr/local/bin:/usr/bin:/bin",
                         "FAKE_XDG_OPEN_LOG": str(log)})

        p.choose("检测更新(U)")
        wait_until(log.exists, 5, message="xdg-open to be started")
        count, *args = log.read_text().splitlines()
        self.assertEqual(int(count), 1, f"one argument: {args}")
        self.assertRegex(args[0], r"^https?://[^\s/]+\.[^\s/]+(/\S*)?$")
        self.assertTrue(p.app.running())
        self.assertEqual(p.root.find_all(role="alert"), [], "no box about it")

    def test_update_without_xdg_open_reports_nothing(self):
        empty = self.session.tmp / "empty-bin"
        empty.mkdir(exist_ok=True)
        p = self.launch({"PATH": str(empty)})
        p.choose("检测更新(U)")
        never_within(1, lambda: p.root.find_all(role="alert") or not p.app.running(),
                     "a box or an exit after a failed launch")

    def test_every_close_asks_once(self):
        p = self.launch()
        ways = [("title bar", lambda: p.win.close()),
                ("Alt+F4", lambda: (p.win.activate(), self.session.key("alt+F4")))]
        for what, close in ways:
            with self.subTest(what):
                close()
                box = p.box(CONFIRM_TEXT)
                self.assertEqual(box.name(), "提示")
                never_within(0.5, lambda: len(p.boxes(CONFIRM_TEXT)) > 1, "asked twice")
                p.press(box, NO)
                wait_until(lambda: not p.boxes(CONFIRM_TEXT), 5, message="the box to close")
                never_within(0.5, lambda: not p.shown(), "the window went after No")

        p.win.close()
        p.press(p.box(CONFIRM_TEXT), YES)
        self.assertEqual(p.app.wait(10), 0)


if __name__ == "__main__":
    harness.main()
