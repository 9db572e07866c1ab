"""Pasted text that no one would type, in the real program.

A megabyte of text, and text with NUL and other control characters, goes into
each time field through the clipboard (the fields' context menu and
Shift+Insert: pastes are not filtered). Then the countdown is started and the
shutdown armed: the countdown refuses with its error box, naming the text cut to
a readable length, and the program never stops answering for more than a second.

Run: /usr/bin/python3 tests/e2e/test_bad_input.py --app PATH [--artifacts DIR]
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from tikmara_ui import ABOUT_TEXT, OK, Program  # noqa: E402

MEGABYTE = ("12:30 abc 九 " * 90_000)[: 1 << 20]
CONTROL = "1\x002\x013\t4\x1b5\x7f6\x08"
# What a time field holds at most; a paste is cut there.
MAX_LENGTH = 32767
# Reading long texts through AT-SPI takes the test itself a while.
READ_SLACK = 2.0
ANSWER_WITHIN = 1.0


setUpModule = harness.require_default_lang


class BadInputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, atspi=True)

    def setUp(self):
        self.p = Program(self.session, harness.options.app)
        self.addCleanup(self.p.app.terminate)
        root = self.p.root
        self.countdown = root.find(role="panel", name="倒计时", timeout=10)
        self.shutdown = root.find(role="panel", name="定时关机", timeout=10)

    def fields(self, group):
        return sorted(group.find_all(role="text"), key=lambda a: a.extents().x)

    def click(self, widget, button=1, dx=0):
        r = widget.extents_in(self.p.win)
        self.p.win.click(r.x + r.width // 2 + dx, r.y + r.height // 2, button=button)

    def set_clipboard(self, text):
        path = self.session.tmp / "clip.txt"
        path.write_bytes(text.encode())
        # xclip stays behind to serve the selection until the next one takes over (the
        # session's teardown ends it).
        subprocess.run(["xclip", "-selection", "clipboard", "-i", str(path)],
                       env=self.session.base_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=20)
        wait_until(lambda: self.session.run_x(["xclip", "-selection", "clipboard", "-o"],
                                              text=False).stdout == text.encode(), 5,
                   message="the clipboard to hold the text")

    def paste(self, field, how):
        before = field.text()
        self.click(field)  # selects the whole text
        start = time.monotonic()
        if how == "menu":
            # elsewhere in the field: a synced move to where the pointer is waits long
            self.click(field, button=3, dx=4)
            wait_until(lambda: [w for w in self.session.popups() if w.pid() == self.p.app.pid],
                       3, message="the field's context menu")
            self.session.key("p")  # 粘贴(&P) / &Paste
        else:
            self.session.key("shift+Insert")
        wait_until(lambda: field.text() != before, 5, message=f"the paste ({how})")
        return time.monotonic() - start

    def assert_answers(self):
        """The about box opens and closes, each within a second."""
        p = self.p
        start = time.monotonic()
        p.choose("关于程式(A)")
        box = p.box(ABOUT_TEXT, timeout=5)
        self.assertLess(time.monotonic() - start, ANSWER_WITHIN + 0.5, "about box slow to open")
        p.press(box, OK)
        wait_until(lambda: not p.boxes(ABOUT_TEXT), ANSWER_WITHIN, message="the box to close")

    def error_box(self):
        def find():
            for alert in self.p.root.find_all(role="alert"):
                if alert.showing() and alert.name() == "Tikmara":
                    return alert
            return None
        return wait_until(find, ANSWER_WITHIN, message="the error box")

    def test_pastes_then_countdown_and_shutdown(self):
        cases = [("a megabyte", MEGABYTE, MEGABYTE[:MAX_LENGTH]),
                 ("control characters", CONTROL, None)]
        for what, text, expected in cases:
            with self.subTest(what):
                self.set_clipboard(text)
                fields = self.fields(self.countdown) + self.fields(self.shutdown)
                for i, field in enumerate(fields):
                    took = self.paste(field, "menu" if i % 2 == 0 else "shift+Insert")
                    self.assertLess(took, ANSWER_WITHIN + READ_SLACK, f"paste into field {i + 1}")
                    got = field.text()
                    self.assertTrue(got, "never empty")
                    if expected is not None:
                        self.assertEqual(got, expected)
                    if i == 0:
                        self.assert_answers()
                self.assert_answers()

                # the countdown refuses, naming the first field's text cut short
                start = time.monotonic()
                self.click(self.countdown.find(role="push button", name="开始倒计时"))
                box = self.error_box()
                self.assertLess(time.monotonic() - start, ANSWER_WITHIN + 0.5)
                message = " ".join(x.name() for x in box.find_all(role="label"))
                self.assertLess(len(message), 200, message)
                if expected is not None:
                    self.assertEqual(message, f"'{expected[:64]}\u2026' is not a valid integer "
                                     "value.")
                else:
                    # AT-SPI texts end at a NUL, as the text of a Windows box does
                    self.assertEqual(message, "'1")
                box.find(role="push button", name_re=OK).do_action("Press")
                wait_until(lambda: not [a for a in self.p.root.find_all(role="alert")
                                        if a.showing()], ANSWER_WITHIN, message="box closed")
                self.assertTrue(all(f.enabled() for f in self.fields(self.countdown)))

                # the shutdown arms (its fields are never converted), ticks, and cancels
                button = self.shutdown.find(role="push button")
                self.click(button)
                wait_until(lambda: button.name() == "取消定时关机", ANSWER_WITHIN,
                           message="armed")
                time.sleep(2.2)  # two ticks comparing the texts
                self.assert_answers()
                self.click(button)
                wait_until(lambda: button.name() == "启动定时关机", ANSWER_WITHIN,
                           message="cancelled")
                self.assertTrue(self.p.app.running(), self.p.app.stderr)


if __name__ == "__main__":
    harness.main()
