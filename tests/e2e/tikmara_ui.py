"""What the notification-area and exit tests do with the program, in its own words.

Shared by the end-to-end tests that drive the window, its icon and its boxes.
"""

import re
import time

from harness import WaitTimeout, project_version, wait_until

VERSION = project_version()
TITLE = f"Tikmara [测试版]  Ver:{VERSION}"
TIP = "Tikmara[Corvelle工作室制作]"
CONFIRM_TEXT = "确认要退出程序吗?"
ABOUT_TEXT = f"Tikmara[测试版] Ver:{VERSION} 感谢您的使用!"
END_TEXT = "倒计时时间已到!"
# Qt's standard buttons, with or without Qt's own translation loaded.
YES = r"^(&?Yes|是)"
NO = r"^(&?No|否)"
OK = r"^(OK|确定)"


class Program:
    """One start of the program in a session with AT-SPI."""

    def __init__(self, session, app_path, env=None):
        self.session = session
        self.app = session.launch(app_path, lang="zh_CN.UTF-8", env=env)
        self.win = session.wait_window(title=TITLE, pid=self.app.pid, timeout=15)
        self.root = session.a11y.app(self.app.pid)

    def menu_item(self, name):
        return self.root.find(role="menu item", name=name, timeout=5)

    def choose(self, name):
        """Clicks an item of the main menu bar."""
        r = self.menu_item(name).extents()
        self.session.click(r.x + r.width // 2, r.y + r.height // 2)

    def hide(self):
        """隐藏程序: the window goes, the icon comes; returns the icon's window."""
        self.choose("隐藏程序(H)")
        icon = wait_until(lambda: self.session.tray_icons(), 5,
                          message="the notification icon to appear")[0]
        self.wait_hidden()
        return settled(icon)

    def hide_under_end_box(self, hide=None):
        """A three-second countdown, hidden (by hide, or 隐藏程序 on an XEmbed tray)
        before it ends: returns what hide returned once the end box is open."""
        seconds = sorted(self.root.find(role="panel", name="倒计时", timeout=10)
                         .find_all(role="text"), key=lambda a: a.extents().x)[2]
        self.click_at(seconds)
        self.session.type("3")  # the click has selected the field's text
        wait_until(lambda: seconds.text() == "3", 3,
                   message=f"3 s (reads {seconds.text()!r})")
        self.click_at(self.root.find(role="push button", name="开始倒计时", timeout=5))
        icon = (hide or self.hide)()
        if self.boxes(END_TEXT):
            raise AssertionError("the countdown ended before the window was hidden")
        self.box(END_TEXT, timeout=5)
        if self.shown():
            raise AssertionError("the window is shown under the end box")
        return icon

    def click_at(self, accessible):
        r = accessible.extents()
        self.session.click(r.x + r.width // 2, r.y + r.height // 2)

    def assert_takes_a_click(self):
        """A click on the stopwatch's button starts or stops it: its caption changes."""
        button = self.root.find(role="push button", name_re="^(开始计时|停止计时)$", timeout=5)
        before = button.name()
        self.click_at(button)
        wait_until(lambda: button.name() != before, 3,
                   message=f"the window to take the click ({button.name()!r})")

    def wait_hidden(self):
        wait_until(lambda: self.win.wm_state() in (None, "withdrawn"), 5,
                   message="the main window to be withdrawn")

    def shown(self):
        """The window is back on screen, normal and not minimized."""
        return self.win.wm_state() == "normal" and "HIDDEN" not in self.win.net_wm_state()

    def wait_shown(self, timeout=5):
        """Back on screen within timeout, then wherever the window manager's restore
        animation (openbox slides a minimized window back) leaves it: a click before
        that can miss."""
        try:
            wait_until(self.shown, timeout, message="the main window to be shown again")
        except WaitTimeout as e:
            raise WaitTimeout(f"{e}; WM_STATE {self.win.wm_state()}, _NET_WM_STATE "
                              f"{self.win.net_wm_state()}, frame {self.win.frame_geometry()}")
        settled(self.win)

    def box(self, text, timeout=5):
        return wait_box(self.root, text, timeout)

    def boxes(self, text):
        return open_boxes(self.root, text)

    @staticmethod
    def press(box, button_re):
        box.find(role="push button", name_re=button_re).do_action("Press")


def open_boxes(root, text):
    """The message boxes (role alert) of the application root that show text."""
    return [a for a in root.find_all(role="alert")
            if a.showing() and a.find_all(role="label", name=text)]


def wait_box(root, text, timeout=5):
    """The message box that shows text, once it is there."""
    return wait_until(lambda: open_boxes(root, text), timeout, message=f"a box saying {text!r}")[0]


def settled(icon, quiet=0.3, timeout=5):
    """The icon (or a window) once it has stopped moving: a tray moves its icons as it
    grows to fit a new one, a window manager may animate a window."""
    last = [None, time.monotonic()]

    def still():
        g = icon.geometry()
        if g != last[0]:
            last[:] = [g, time.monotonic()]
        return time.monotonic() - last[1] >= quiet

    wait_until(still, timeout, message="the icon to settle in the tray")
    return icon


def icon_centre(icon):
    g = icon.geometry()
    return g.x + g.width // 2, g.y + g.height // 2


def menu_bands(image):
    """The rows of a pop-up menu's picture, top to bottom, as (kind, top, bottom).

    Inside the one-pixel border a row is blank (background only), a line (nearly
    all of it in one or two colours other than the background: a separator) or
    text (anything else: anti-aliased glyphs). Consecutive rows of one kind make
    a band; blank rows only separate bands. top and bottom are rows of image.
    """
    inner = image.crop(1, 1, image.width - 2, image.height - 2)
    background = max(inner.colors().items(), key=lambda kv: kv[1])[0]
    bands = []
    for y in range(inner.height):
        row = [inner.pixel(x, y) for x in range(inner.width)]
        ink = [p for p in row if p != background]
        if not ink:
            continue
        kind = "line" if len(ink) >= 0.8 * len(row) and len(set(ink)) <= 2 else "text"
        if bands and bands[-1][0] == kind and bands[-1][2] == y:
            bands[-1][2] = y + 1
        else:
            bands.append([kind, y + 1, y + 1])
    return [tuple(b) for b in bands]


# The notification icon's menu: 显示主窗体, separator, 关于本程式, separator, 退出计时器.
TRAY_MENU_KINDS = ["text", "line", "text", "line", "text"]


def drawn_menu(session, menu, kinds=TRAY_MENU_KINDS, timeout=5):
    """(picture, bands) of a pop-up menu once its rows are drawn as kinds: a menu is
    mapped before it is drawn, and on a busy machine the drawing can come much later."""
    seen = []

    def drawn():
        picture = session.screenshot().crop(*menu.geometry())
        bands = menu_bands(picture)
        seen[:] = [kind for kind, _, _ in bands]
        return (picture, bands) if seen == kinds else None

    try:
        return wait_until(drawn, timeout, message="the menu to be drawn")
    except WaitTimeout as e:
        raise AssertionError(f"{e}; its rows: {seen}") from None


def wait_panel_ticks(root, count=2):
    """Until the system information panel has changed count times. Its timer is the
    program's own clock: by its second tick from now a second has passed in the program,
    so a timer of 1 s still running would have ticked meanwhile (timers fire in the order
    they fall due, however late the program runs)."""
    panel = root.find(role="panel", name="系统信息", timeout=10)
    labels = panel.find_all(role="label")
    seen = [tuple(a.text() for a in labels)]

    def changed():
        texts = tuple(a.text() for a in labels)
        if texts != seen[-1]:
            seen.append(texts)
        return len(seen) > count
    wait_until(changed, count + 3, message=f"{count} ticks of the system information panel")


def never_within(seconds, predicate, what):
    """Fails when predicate becomes true within seconds: something that must not happen."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            raise AssertionError(what)
        time.sleep(0.1)


# Qt 6.8's accessibility bridge warns when a client asks about an object that no longer
# exists. Walking the tree from outside races with a box that closes: the walk lists the
# box among the application's children, the box is gone (and unregistered) before the
# walk reaches it, and Qt sends no event in between. Qt 6.4 logs the same at debug level.
GONE_OBJECT = re.compile(
    r'^qt\.accessibility\.atspi: Could not find accessible on path: '
    r'"/org/a11y/atspi/accessible/\d+"\n', re.M)
