"""The message boxes' buttons read the program's own Chinese in every desktop language.

Run: /usr/bin/python3 tests/e2e/test_standardbuttons.py --app PATH [--artifacts DIR]
"""

import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from tikmara_ui import ABOUT_TEXT, CONFIRM_TEXT, Program  # noqa: E402

# The desktop's language, and the buttons as the accessibility bus names them (the
# mnemonic's & left out): OK, then Yes and No. The program's texts are its own, whatever
# Qt's translation or the platform theme would call them.
CASES = [
    ("zh_CN.UTF-8", "确定", "是(Y)", "否(N)"),
    ("zh_TW.UTF-8", "确定", "是(Y)", "否(N)"),
    ("en_US.UTF-8", "确定", "是(Y)", "否(N)"),
]


class StandardButtonsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, atspi=True)

    def test_buttons_in_every_desktop_language(self):
        for lang, ok, yes, no in CASES:
            with self.subTest(lang=lang):
                if not harness.locale_available(lang):
                    self.skipTest(f"locale {lang} missing: run scripts/deps.sh test")
                p = Program(self.session, harness.options.app, env={"LANG": lang, "LC_ALL": lang})
                self.addCleanup(p.app.terminate)

                # Away from where the last program's menu was: xdotool's synchronous move
                # to the point the pointer is already at waits for a motion that never comes.
                self.session.move_mouse(1, 1)
                p.choose("关于程式(A)")
                about = p.box(ABOUT_TEXT)
                self.assertEqual([b.name() for b in about.find_all(role="push button")], [ok])
                p.press(about, "^" + re.escape(ok) + "$")
                wait_until(lambda: not p.boxes(ABOUT_TEXT), 5, message="the about box to close")

                p.win.close()
                confirm = p.box(CONFIRM_TEXT)
                self.assertEqual(sorted(b.name() for b in confirm.find_all(role="push button")),
                                 sorted([yes, no]))
                p.press(confirm, "^" + re.escape(no) + "$")
                wait_until(lambda: not p.boxes(CONFIRM_TEXT), 5, message="the box to close")
                p.app.terminate()


if __name__ == "__main__":
    harness.main()
