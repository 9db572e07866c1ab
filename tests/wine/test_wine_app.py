"""The real tikmara.exe under wine, seen and driven from the X side.

Run: /usr/bin/python3 tests/wine/test_wine_app.py --app build-win/package/tikmara/tikmara.exe
     [--artifacts DIR]

Qt's accessibility on Windows does not reach AT-SPI through wine, so the checks work
from X windows (titles, geometry, mapping), real clicks at places of the form's layout
and pictures of the screen.
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_session import WineSession, harness, wait_until, wine_version  # noqa: E402
from tikmara_ui import TITLE  # noqa: E402
NOTICE = "提示"
CLIENT_W, CLIENT_H = 432, 282
MENU_BAR_RANGE = range(17, 32)  # depends on the font


def centre(x, y, w, h):
    return x + w // 2, y + h // 2


def safe_children(x, window):
    try:
        return x.children(window)
    except LookupError:
        return []


def changed(img, before):
    return img if img != before else None


# Places in the form (client area below the menu bar): group box origin plus the
# control's own position and size.
EDIT6 = (8 + 228, 108 + 20, 45, 21)
BUTTON3 = (8 + 308, 108 + 18, 97, 25)
# Inside Button3: where its caption is drawn, clear of the frame and the focus mark.
BUTTON3_TEXT = (BUTTON3[0] + 12, BUTTON3[1] + 6, BUTTON3[2] - 24, BUTTON3[3] - 12)
# The one-character labels 时, 分, 秒 of GroupBox3.
UNIT_LABELS = [(8 + 136, 108 + 24, 12, 13), (8 + 208, 108 + 24, 12, 13),
               (8 + 280, 108 + 24, 12, 13)]
# Label2, the current time: it changes every second while the loop runs.
LABEL2 = (8 + 8, 228 + 24, 209, 13)
# The menu bar's strip and GroupBox1 (edits, buttons, labels): nothing there changes by
# itself.
STILL_PART = (0, 0, CLIENT_W, 104)


def setUpModule():
    harness.require_default_lang()
    global session
    session = WineSession(artifacts=harness.options.artifacts)
    session.__enter__()
    unittest.addModuleCleanup(session.__exit__, None, None, None)


class Program:
    """One start of tikmara.exe and the places of its form on the screen."""

    def __init__(self, name, add_cleanup, env=None):
        self.s = session
        self.app = self.s.launch_exe(harness.options.app, name=name, env=env)
        add_cleanup(self.app.terminate)
        self.win = self.s.wait_window(title=TITLE, timeout=60)
        g = self.win.geometry()
        self.menu_bar = g.height - CLIENT_H

    def at(self, x, y):
        """A point of the form (below the menu bar) in root coordinates."""
        g = self.win.geometry()
        return g.x + x, g.y + self.menu_bar + y

    def click(self, rect, button=1):
        self.s.click(*self.at(*centre(*rect)), button=button)

    def crop(self, rect, shot=None):
        shot = shot or self.s.screenshot()
        x, y = self.at(rect[0], rect[1])
        return shot.crop(x, y, rect[2], rect[3])

    def park_mouse(self):
        """The pointer away from every control, so that no hover look is in a picture."""
        g = self.win.geometry()
        self.s.move_mouse(g.x + g.width - 3, g.y + g.height - 3)

    def notices(self):
        return [w for w in self.s.find_windows(title=NOTICE) if w.wm_state() == "normal"]

    def wait_notice(self, timeout=10):
        return wait_until(lambda: next(iter(self.notices()), None), timeout,
                          message=f"a {NOTICE!r} box")

    def ticking(self, timeout=5):
        """Waits until the clock label changes: the loop runs and nothing blocks paint."""
        before = self.crop(LABEL2)
        wait_until(lambda: self.crop(LABEL2) != before, timeout,
                   message="the current-time label to change")


class WindowTest(unittest.TestCase):
    """Title, size, drawn Chinese text, the countdown and the notification area."""

    @classmethod
    def setUpClass(cls):
        cls.p = Program("app", cls.addClassCleanup)

    def test_1_title_and_client_size(self):
        g = self.p.win.geometry()
        self.assertEqual(g.width, CLIENT_W)
        self.assertIn(self.p.menu_bar, MENU_BAR_RANGE, f"client {g.width}x{g.height}")
        self.assertEqual(self.p.win.title(), TITLE)

    def test_2_chinese_text_is_drawn(self):
        # Without a CJK font every character would be the same empty box: the three
        # unit labels would look alike.
        self.p.park_mouse()
        self.p.ticking()
        shot = self.p.s.screenshot("window.png")
        labels = [self.p.crop(r, shot) for r in UNIT_LABELS]
        for img in labels:
            self.assertFalse(img.is_uniform(), "a unit label has no ink")
        self.assertNotEqual(labels[0], labels[1])
        self.assertNotEqual(labels[1], labels[2])
        self.assertNotEqual(labels[0], labels[2])

    def test_3_countdown_ends_with_the_notice(self):
        p = self.p
        p.park_mouse()
        idle = p.crop(BUTTON3_TEXT)
        p.click(EDIT6)  # selects the field's whole text
        p.s.type("2")
        p.click(BUTTON3)
        p.park_mouse()
        # 停止倒计时 while it runs: the caption's picture changes.
        running = wait_until(lambda: changed(p.crop(BUTTON3_TEXT), idle), 3,
                             message="Button3's caption to change when the countdown starts")
        box = p.wait_notice(timeout=10)
        self.assertNotEqual(box, p.win, "the notice is a window of its own")
        p.s.screenshot("countdown-notice.png")
        box.activate()
        p.s.key("Return")
        box.wait_closed(5)
        p.park_mouse()
        wait_until(lambda: p.crop(BUTTON3_TEXT) != running and p.crop(BUTTON3_TEXT) == idle, 5,
                   message="Button3 to read 开始倒计时 again")



class StyleTest(unittest.TestCase):
    """The classic look whatever style Qt would take: on Windows 11 Qt 6.7 and later take
    their Windows 11 style, which wine (reporting Windows 10) never shows. Asked for
    another style, the program draws exactly as it does by default."""

    def test_the_same_look_when_qt_would_take_another_style(self):
        pictures = []
        for name, env in (("style-default", None),
                          ("style-windows", {"WINEQT_STYLE_OVERRIDE": "windows"})):
            p = Program(name, self.addCleanup, env=env)
            p.park_mouse()
            p.ticking()
            shot = p.s.screenshot(f"{name}.png")
            pictures.append(p.crop(STILL_PART, shot))
            p.app.terminate()
            p.win.wait_closed(10)
        self.assertFalse(pictures[0].is_uniform())
        self.assertTrue(pictures[0] == pictures[1],
                        "the form looks different under Qt's own choice of style")


class NotificationAreaTest(unittest.TestCase):
    """Hiding into trayer and back, by the icon's left click and its menu.

    Wine 8 routes no clicks to an icon docked in a tray that openbox has framed (its
    frame hides the icon from wine's hit test), so before wine 9.22 trayer runs without
    a window manager, as an unframed desktop panel. From 9.22 on wine waits for the
    window manager to confirm each state change of a window it has shown: without one,
    the window never hides. There openbox runs (and wine 10 takes the icon's clicks
    through its frame).
    """

    @classmethod
    def setUpClass(cls):
        cls.wm = wine_version() >= (9, 22)
        cls.s = WineSession(artifacts=harness.artifacts_dir("notification-area"), tray=True,
                            wm=cls.wm)
        cls.s.__enter__()
        cls.addClassCleanup(cls.s.__exit__, None, None, None)
        cls.app = cls.s.launch_exe(harness.options.app, name="tray")
        cls.addClassCleanup(cls.app.terminate)
        if cls.wm:
            cls.win = cls.s.wait_window(title=TITLE, timeout=60)
        else:
            cls.win = wait_until(lambda: cls.toplevel(TITLE), 60, message="the main window")
        wait_until(lambda: cls.shown(), 10, message="the main window on the screen")
        cls.menu_bar = cls.win.geometry().height - CLIENT_H

    @classmethod
    def toplevel(cls, title):
        with cls.s.x() as x:
            ids = x.children(x.root)
        for xid in ids:
            w = harness.Window(cls.s, xid)
            try:
                if w.title() == title:
                    return w
            except LookupError:
                continue
        return None

    @classmethod
    def shown(cls):
        try:
            with cls.s.x() as x:
                return x.attributes(cls.win.id)[0]
        except LookupError:
            return False

    def icons(self):
        """Icons docked in trayer: XEmbed clients below a top-level window (wine marks its
        own top-levels as XEmbed clients too, hence not those, nor those in a frame of
        the window manager, which sets their WM_STATE)."""
        found = []
        with self.s.x() as x:
            stack = [c for w in x.children(x.root) for c in safe_children(x, w)]
            while stack:
                w = stack.pop()
                try:
                    if x.get_property(w, "_XEMBED_INFO") is not None:
                        if x.attributes(w)[0] and x.get_property(w, "WM_STATE") is None:
                            found.append(harness.Window(self.s, w))
                        continue
                    stack.extend(x.children(w))
                except LookupError:
                    continue
        return found

    def hide(self):
        g = self.win.geometry()
        # 隐藏程序(&H), the first item of the menu bar.
        self.s.click(g.x + 30, g.y + self.menu_bar // 2)
        wait_until(lambda: not self.shown(), 5, message="the window to hide")
        return wait_until(lambda: next(iter(self.icons()), None), 10,
                          message="the notification icon in trayer")

    def back(self):
        wait_until(self.shown, 5, message="the window to come back")
        wait_until(lambda: not self.icons(), 5, message="the icon to go")
        self.assertEqual(self.win.geometry().width, CLIENT_W)

    def test_1_hide_and_back_with_a_left_click(self):
        icon = self.hide()
        self.s.screenshot("notification-icon.png")
        self.s.click(*centre(*icon.geometry()))
        self.back()

    def test_2_right_click_menu(self):
        icon = self.hide()
        at = centre(*icon.geometry())
        # Not the pop-ups there before (wine 10 keeps a 1x1 one at the origin), nor the
        # icon's tip: the menu has three items and two separators.
        before = {w.id for w in self.s.popups()}
        self.s.click(*at, button=3)
        menu = wait_until(lambda: next((w for w in self.s.popups() if w.id not in before
                                        and w.geometry().height > 3 * 16), None), 5,
                          message="the pop-up menu with its three items")
        mg = menu.geometry()
        self.s.screenshot("notification-menu.png")
        # A corner at the pointer (at the screen's edge the menu opens up and to the left
        # of it).
        self.assertTrue(mg.x - 2 <= at[0] <= mg.x + mg.width + 2
                        and mg.y - 2 <= at[1] <= mg.y + mg.height + 2, f"menu {mg}, pointer {at}")
        # 显示主窗体(&H), the first item, brings the window back.
        self.s.click(mg.x + mg.width // 2, mg.y + 10)
        self.back()


class CloseTest(unittest.TestCase):
    """The title bar's close button asks once; No keeps the program, Yes ends it."""

    def test_close_asks_no_keeps_yes_exits(self):
        p = Program("close", self.addCleanup)
        p.win.activate()

        def close_button():
            fg, e = p.win.frame_geometry(), p.win.frame_extents()
            # openbox's close button: the right end of the title bar.
            return fg.x + fg.width - e.right - e.top // 2, fg.y + e.top // 2

        p.s.click(*close_button())
        box = p.wait_notice()
        p.s.screenshot("close-question.png")
        self.assertEqual(len(p.notices()), 1)
        # No: the second button.
        box.activate()
        p.s.key("Tab", "space")
        box.wait_closed(5)
        p.ticking()
        self.assertTrue(p.app.running())
        self.assertEqual(p.notices(), [], "asked more than once")
        self.assertEqual(p.win.wm_state(), "normal")

        p.win.activate()
        p.s.click(*close_button())
        box = p.wait_notice()
        box.activate()
        p.s.key("space")  # Yes, the first button, has the focus
        self.assertEqual(p.app.wait(20), 0)


if __name__ == "__main__":
    harness.main()
