"""A notification area whose host stops answering (SIGSTOP) while the window is hidden.

Panels do hang. The program must not wait for one: a countdown still ends on time
and its box takes a click, 隐藏程序 minimizes the window within about a second when
the watcher does not answer (and hides it once the watcher answers), and a host that
answers again (SIGCONT) still has the icon, which still restores the window. A host that has
stopped is not gone; one whose process ends is, and the window comes back. An XEmbed
icon, a window of the program's own, restores the window also while its tray is
stopped.

Both kinds of host: gtk-sni-tray-standalone with its own StatusNotifierItem watcher
(the watcher is part of the stopped process), and trayer as an XEmbed tray.

Run: /usr/bin/python3 tests/e2e/test_hung_panel.py --app PATH [--artifacts DIR]
"""

import os
import shutil
import signal
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from test_statusnotifier import HOST, drawn_icon, host_bar, registered_items, start_host  # noqa: E402
from tikmara_ui import (END_TEXT, OK, Program, icon_centre, never_within,  # noqa: E402
                        settled, wait_panel_ticks)

COUNTDOWN = 6
# How late the end box may come: the stalled program of old waited D-Bus's timeout of
# 25 s on each check of the notification area.
LATE = 2.5


def setUpModule():
    harness.require_default_lang()


def stopped(pid):
    """The process is stopped (state T in /proc)."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    return stat.rsplit(")", 1)[1].split()[0] == "T"


class HungHostCases:
    """The cases, for a host given by the class: stop(), resume(), kill_host(),
    icon_there() and click_icon()."""

    def setUp(self):
        self.p = Program(self.session, harness.options.app)
        self.addCleanup(self.p.app.terminate)

    def stop(self):
        os.kill(self.host_pid, signal.SIGSTOP)
        # Resumed before any other cleanup: a stopped host would keep its own end waiting.
        self.addCleanup(self.resume)
        wait_until(lambda: stopped(self.host_pid), 5, message="the host to stop")

    def resume(self):
        try:
            os.kill(self.host_pid, signal.SIGCONT)
        except ProcessLookupError:
            pass

    def start_countdown(self, seconds):
        """Starts the countdown; returns the moment of the click on its button."""
        fields = sorted(self.p.root.find(role="panel", name="倒计时", timeout=10)
                        .find_all(role="text"), key=lambda a: a.extents().x)
        self.p.click_at(fields[2])
        self.session.type(str(seconds))  # the click has selected the field's text
        wait_until(lambda: fields[2].text() == str(seconds), 3,
                   message=f"{seconds} s in the seconds field")
        button = self.p.root.find(role="push button", name="开始倒计时", timeout=5)
        r = button.extents()
        self.session.click(r.x + r.width // 2, r.y + r.height // 2)
        started = time.monotonic()
        wait_until(lambda: button.name() == "停止倒计时", 3, message="the countdown to start")
        return started

    def assert_restores(self):
        """The icon is there and a click on it brings the window back."""
        point = wait_until(self.icon_there, 10, message="the icon to be there")
        self.click_icon(point)
        self.p.wait_shown()
        self.p.assert_takes_a_click()

    def test_countdown_ends_on_time(self):
        p = self.p
        started = self.start_countdown(COUNTDOWN)
        self.hide()
        self.stop()

        box = p.box(END_TEXT, timeout=COUNTDOWN + LATE - (time.monotonic() - started))
        self.assertTrue(stopped(self.host_pid), "the host was stopped all along")
        # The box takes a real click on its button.
        r = box.find(role="push button", name_re=OK).extents()
        self.session.click(r.x + r.width // 2, r.y + r.height // 2)
        wait_until(lambda: not p.boxes(END_TEXT), 3, message="the box to close on the click")
        self.assertFalse(p.shown(), "a host that does not answer is not gone")

        self.resume()
        self.assert_restores()

    def test_hide_while_stopped(self):
        p = self.p
        self.stop()
        p.choose("隐藏程序(H)")
        self.hidden_while_stopped()
        # The program goes on: its panel ticks, and AT-SPI gets its answers.
        wait_panel_ticks(p.root, 2)
        self.resume()
        self.hidden_once_resumed()
        self.assert_restores()

    def test_host_ends_while_stopped(self):
        p = self.p
        self.hide()
        self.stop()
        never_within(2, p.shown, "the window came back while the host was only stopped")
        self.kill_host()
        # back within a tick or two of the one-second timer
        p.wait_shown(timeout=3)
        self.assertIn(p.win, self.session.windows(), "back in the window list (taskbar)")
        p.assert_takes_a_click()


@unittest.skipUnless(shutil.which(HOST), f"{HOST} missing: run scripts/deps.sh test")
class StatusNotifierHostTest(HungHostCases, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, atspi=True)

    def setUp(self):
        self.host = start_host(self.session, self.addCleanup)
        self.host_pid = self.host.pid
        self.dock = host_bar(self.session, self.host)
        super().setUp()

    def hide(self):
        self.p.choose("隐藏程序(H)")
        self.p.wait_hidden()
        wait_until(lambda: registered_items(self.session), 5,
                   message="the icon to register with the watcher")
        wait_until(self.icon_there, 5, message="the host to draw the icon")

    def hidden_while_stopped(self):
        # Hiding needs the watcher's answer, and without one the window would be hidden
        # with no icon to bring it back: within about a second it is minimized instead,
        # still in the window list (the taskbar), and stays so while the watcher is stopped.
        wait_until(lambda: self.p.win.wm_state() == "iconic", 2.5,
                   message=f"the window minimized (WM_STATE {self.p.win.wm_state()})")
        self.assertIn(self.p.win, self.session.windows(), "reachable from the taskbar")
        never_within(2, lambda: self.p.win.wm_state() != "iconic",
                     "the window left the taskbar while the watcher was stopped")

    def hidden_once_resumed(self):
        # The watcher's answer comes: now the window goes to the notification area.
        self.p.wait_hidden()
        self.assertNotIn(self.p.win, self.session.windows())

    def icon_there(self):
        return registered_items(self.session) and drawn_icon(self.session, self.dock)

    def click_icon(self, point):
        self.session.click(*point)

    def kill_host(self):
        self.host.kill()
        self.host.wait(5)


class XEmbedTrayTest(HungHostCases, unittest.TestCase):
    def setUp(self):
        # A session of each case's own: a case ends its tray.
        self.session = Session(artifacts=harness.artifacts_dir(self.id().rsplit(".", 1)[-1]),
                               tray=True, atspi=True)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.trayer = next(proc for name, proc in self.session._procs if name == "trayer")
        self.host_pid = self.trayer.pid
        super().setUp()

    def hide(self):
        self.p.hide()

    def hidden_while_stopped(self):
        # The X server, not the tray, says that a tray is there: hidden at once.
        self.p.wait_hidden()

    def hidden_once_resumed(self):
        pass

    def test_icon_restores_while_stopped(self):
        """The icon is a window of the program's own inside the tray's: it takes clicks
        also while the tray has stopped, and going from the tray waits for nothing."""
        self.hide()
        point = self.icon_there()
        self.stop()
        self.click_icon(point)
        self.p.wait_shown()
        self.p.assert_takes_a_click()
        self.assertTrue(stopped(self.host_pid), "the tray was stopped all along")

    def icon_there(self):
        icons = self.session.tray_icons()
        return icons and icon_centre(settled(icons[0]))

    def click_icon(self, point):
        self.session.click(*point)

    def kill_host(self):
        self.trayer.kill()
        self.trayer.wait(5)
        wait_until(lambda: not self.session.tray_owner(), 5, message="the tray to be gone")


if __name__ == "__main__":
    harness.main()
