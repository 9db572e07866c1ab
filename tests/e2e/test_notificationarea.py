"""Hiding in the notification area and coming back, with trayer as the XEmbed tray.

Run: /usr/bin/python3 tests/e2e/test_notificationarea.py --app PATH [--artifacts DIR]
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from tikmara_ui import (ABOUT_TEXT, CONFIRM_TEXT, END_TEXT, NO, OK, YES,  # noqa: E402
                        Program, drawn_menu, icon_centre, never_within)


setUpModule = harness.require_default_lang


class XEmbedTrayTest(unittest.TestCase):
    """Each case starts the program afresh in one session with a tray."""

    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, tray=True, atspi=True)

    def setUp(self):
        self.p = Program(self.session, harness.options.app)
        self.addCleanup(self.p.app.terminate)

    def tearDown(self):
        try:
            self.session.screenshot(f"{self.id().rsplit('.', 1)[-1]}.png")
        except Exception:  # noqa: BLE001 - only a picture for the record
            pass

    def click_icon(self, icon, button=1, count=1):
        self.session.click(*icon_centre(icon), button=button, count=count)

    def open_menu(self, icon):
        """Right click on the icon; returns the pop-up menu's window."""
        self.click_icon(icon, button=3)
        popup = wait_until(lambda: [w for w in self.session.popups()
                                    if w.pid() == self.p.app.pid], 5,
                           message="the pop-up menu to open")
        return popup[-1]

    def assert_restored(self):
        self.p.wait_shown()
        wait_until(lambda: not self.session.tray_icons(), 5, message="the icon to go")
        self.assertIn(self.p.win, self.session.windows(), "back in the window list (taskbar)")

    def test_hide_shows_icon_and_left_click_restores(self):
        icon = self.p.hide()
        self.assertNotIn(self.p.win, self.session.windows(), "no taskbar entry while hidden")
        self.assertEqual(len(self.session.tray_icons()), 1)

        # Hovering shows the tip: its text is not on the accessibility bus, but its
        # window appears beside the icon, and it shows something.
        self.session.move_mouse(*icon_centre(icon))
        tip = wait_until(lambda: [w for w in self.session.popups() if w.pid() == self.p.app.pid],
                         5, message="the tip to show")[-1]
        g, i = tip.geometry(), icon.geometry()
        self.assertLess(abs((g.y + g.height) - i.y), 2 * i.height, f"tip {g} by icon {i}")
        self.assertFalse(tip.screenshot("tip.png").is_uniform(), "the tip shows its text")

        self.click_icon(icon)
        self.assert_restored()
        wait_until(lambda: self.session.active_window() == self.p.win, 3,
                   message="the restored window to be active")

    def test_right_click_menu(self):
        icon = self.p.hide()
        menu = self.open_menu(icon)
        self.session.move_mouse(5, 5)  # no item highlighted in the picture
        picture, _ = drawn_menu(self.session, menu)
        picture.save(self.session.artifact("popup-menu.png"))

        # 关于本程式(&A): the about box shows while the window stays hidden.
        self.session.key("a")
        box = self.p.box(ABOUT_TEXT)
        self.assertEqual(box.name(), "关于")
        self.assertFalse(self.p.shown())
        self.p.press(box, OK)
        wait_until(lambda: not self.p.boxes(ABOUT_TEXT), 5, message="the about box to close")
        self.assertTrue(self.session.tray_icons(), "the icon stays")

        # 显示主窗体(&H)
        self.open_menu(icon)
        self.session.key("h")
        self.assert_restored()

    def test_double_click_restores(self):
        icon = self.p.hide()
        self.click_icon(icon, count=2)
        self.assert_restored()
        self.assertTrue(self.p.app.running())

    def test_exit_from_the_hidden_state(self):
        icon = self.p.hide()

        # 退出计时器(&E), No: nothing changes, the icon stays.
        self.open_menu(icon)
        self.session.key("e")
        box = self.p.box(CONFIRM_TEXT)
        self.assertEqual(box.name(), "提示")
        self.assertFalse(self.p.shown(), "the confirmation comes without the main window")
        self.p.press(box, NO)
        wait_until(lambda: not self.p.boxes(CONFIRM_TEXT), 5, message="the box to close")
        never_within(1, lambda: not self.p.app.running(), "the program ended after No")
        self.assertEqual(len(self.session.tray_icons()), 1, "the icon stays after No")
        self.assertFalse(self.p.shown())

        # Yes: the program ends, and its icon with it.
        self.open_menu(icon)
        self.session.key("e")
        self.p.press(self.p.box(CONFIRM_TEXT), YES)
        self.assertEqual(self.p.app.wait(10), 0)
        wait_until(lambda: not self.session.tray_icons(), 5, message="the icon to go")


    def test_icon_works_while_a_box_is_open(self):
        """The end box opens while the window is hidden: it blocks no window then, so the
        icon's clicks and its menu still work, and the window shown meanwhile takes
        input."""
        p = self.p
        icon = p.hide_under_end_box()

        # Left click: back, and the window takes a click while the box stays open.
        self.click_icon(icon)
        self.assert_restored()
        p.assert_takes_a_click()
        self.assertTrue(p.boxes(END_TEXT), "the end box stays open")

        # Right click: the menu; 显示主窗体 restores.
        icon = p.hide()
        self.open_menu(icon)
        self.session.key("h")
        self.assert_restored()
        p.assert_takes_a_click()

        # 退出计时器 asks its question, also with the end box open; No keeps it all.
        icon = p.hide()
        self.open_menu(icon)
        self.session.key("e")
        p.press(p.box(CONFIRM_TEXT), NO)
        wait_until(lambda: not p.boxes(CONFIRM_TEXT), 5, message="the question to close")
        self.assertTrue(p.app.running())
        self.assertTrue(p.boxes(END_TEXT), "the end box stays open")
        self.assertEqual(len(self.session.tray_icons()), 1, "the icon stays after No")

        p.press(p.box(END_TEXT), OK)
        wait_until(lambda: not p.boxes(END_TEXT), 5, message="the end box to close")


class NoNotificationAreaTest(unittest.TestCase):
    """Without a tray, 隐藏程序 minimizes: the taskbar entry stays as the way back."""

    def test_hide_minimizes(self):
        with Session(artifacts=harness.artifacts_dir("no-tray"), atspi=True) as session:
            p = Program(session, harness.options.app)
            p.choose("隐藏程序(H)")
            wait_until(lambda: p.win.wm_state() == "iconic", 5,
                       message="the window to be minimized")
            self.assertIn(p.win, session.windows(), "the taskbar entry stays")
            self.assertEqual(session.tray_icons(), [])


if __name__ == "__main__":
    harness.main()
