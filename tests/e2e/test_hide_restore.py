"""Hiding to the XEmbed tray (trayer) and coming back with a left click, many times.

Each time the window must come back shown (not minimized), active, and with its
frame exactly where it was, from the first moment it is shown: a window that the
window manager maps iconic and then restores slides back from the bottom of the
screen, and one that it places anew is elsewhere. The stress case does the same in
several sessions at once, as a loaded machine does it.

Run: /usr/bin/python3 tests/e2e/test_hide_restore.py --app PATH [--artifacts DIR]
"""

import sys
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from tikmara_ui import TITLE, Program, icon_centre, settled  # noqa: E402

ROUNDS = 15
STRESS_SESSIONS, STRESS_ROUNDS = 4, 20


setUpModule = harness.require_default_lang


def shown(win):
    return win.wm_state() == "normal" and "HIDDEN" not in win.net_wm_state()


def hide_and_restore(session, win, hide_point):
    """One round: 隐藏程序 by a click at hide_point (in the client area), a left click
    on the icon; returns what went wrong, or None."""
    wait_until(lambda: session.active_window() == win, 3, message="the window to be active")
    before = win.frame_geometry()
    win.click(*hide_point)
    wait_until(lambda: win.wm_state() in (None, "withdrawn"), 5,
               message="the window to be withdrawn")
    icon = settled(wait_until(session.tray_icons, 5, message="the icon to appear")[0])
    session.click(*icon_centre(icon))
    try:
        wait_until(lambda: shown(win), 5, message="the window to be shown")
    except AssertionError:
        return f"not shown: WM_STATE {win.wm_state()}, _NET_WM_STATE {win.net_wm_state()}"
    first = win.frame_geometry()
    settled(win)
    last = win.frame_geometry()
    if (first.x, first.y, last.x, last.y) != (before.x, before.y) * 2:
        return f"frame at {before}, shown at {first}, then at {last}"
    wait_until(lambda: not session.tray_icons(), 5, message="the icon to go")
    try:
        wait_until(lambda: session.active_window() == win, 3)
    except AssertionError:
        return "not active"
    return None


class HideRestoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.class_session(cls, tray=True, atspi=True)

    def setUp(self):
        self.p = Program(self.session, harness.options.app)
        self.addCleanup(self.p.app.terminate)
        wait_until(lambda: shown(self.p.win), 5, message="the window to be shown")
        settled(self.p.win)
        r = self.p.menu_item("隐藏程序(H)").extents_in(self.p.win)
        self.hide_point = (r.x + r.width // 2, r.y + r.height // 2)

    def test_comes_back_where_it_was(self):
        faults = [f"round {n}: {fault}" for n in range(ROUNDS)
                  if (fault := hide_and_restore(self.session, self.p.win, self.hide_point))]
        self.assertEqual(faults, [])

    def test_comes_back_where_it_was_after_a_move(self):
        win = self.p.win
        for n, (x, y) in enumerate([(40, 40), (700, 60), (120, 380)]):
            was = win.frame_geometry()
            self.session.xdotool("windowmove", str(win.id), str(x), str(y))
            wait_until(lambda: win.frame_geometry() != was, 5, message=f"a move to {x},{y}")
            settled(win)
            self.assertIsNone(hide_and_restore(self.session, win, self.hide_point), f"move {n}")

    def test_stress_in_parallel_sessions(self):
        """Several programs in sessions of their own, each hidden and restored many
        times at once."""
        faults = []

        def run(n):
            try:
                with Session(artifacts=harness.artifacts_dir(f"stress-{n}"), tray=True) as s:
                    app = s.launch(harness.options.app, lang="zh_CN.UTF-8")
                    win = s.wait_window(title=TITLE, pid=app.pid, timeout=15)
                    wait_until(lambda: shown(win), 5, message="the window to be shown")
                    settled(win)
                    for r in range(STRESS_ROUNDS):
                        fault = hide_and_restore(s, win, self.hide_point)
                        if fault:
                            faults.append(f"session {n} round {r}: {fault}")
                            # left iconic: bring it back, so that the rounds go on
                            win.activate()
                            wait_until(lambda: shown(win), 5, message="shown on activation")
                            settled(win)
                    app.terminate()
            except Exception as e:  # noqa: BLE001 - reported with the faults
                faults.append(f"session {n}: {e!r}")

        threads = [threading.Thread(target=run, args=(n,)) for n in range(STRESS_SESSIONS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(faults, [])


if __name__ == "__main__":
    harness.main()
