"""What the program does to the system, traced with strace across every feature.

One run: stopwatch started, stopped and cleared; a two-second countdown to its
end box; a scheduled shutdown fired against a logind mock on the private system
bus; hidden into the notification area and restored; the about box; the update
command (a stand-in xdg-open that only records its arguments); the exit,
confirmed. Then, from the trace:
- the only program executed (after the program itself) is xdg-open, with one
  argument;
- no socket listens;
- no file is written except Qt's own runtime files (its caches under
  XDG_CACHE_HOME and files in XDG_RUNTIME_DIR) and /dev/null.

Run: /usr/bin/python3 tests/e2e/test_side_effects.py --app PATH [--artifacts DIR]
"""

import re
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from test_shutdown import LOGIND, Bus  # noqa: E402
from tikmara_ui import (ABOUT_TEXT, CONFIRM_TEXT, OK, TITLE, YES, Program,  # noqa: E402
                        icon_centre)

# Shell built-ins only: the stand-in executes nothing further.
FAKE_XDG_OPEN = """#!/bin/sh
{ echo "$#"; for a in "$@"; do printf '%s\\n' "$a"; done; } > "$FAKE_XDG_OPEN_LOG"
"""
WRITES = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND")


def setUpModule():
    harness.require_default_lang()
    if not shutil.which("strace"):
        raise unittest.SkipTest("strace missing: run scripts/deps.sh test")


class SideEffectsTest(unittest.TestCase):
    def setUp(self):
        self.s = Session(artifacts=harness.options.artifacts, tray=True, atspi=True)
        self.s.__enter__()
        self.addCleanup(self.s.__exit__, None, None, None)
        log = open(self.s.artifact("logind-mock.log"), "wb")
        self.addCleanup(log.close)
        mock = subprocess.Popen([sys.executable, "-m", "dbusmock", "--template", "logind"],
                                env=self.s.base_env(), stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True)
        self.addCleanup(lambda: (mock.terminate(), mock.wait(5)))
        self.system = Bus(self.s.system_bus)
        self.addCleanup(self.system.close)
        wait_until(lambda: self.system.has_owner(LOGIND[0]), 10, message="the logind mock")

    def click(self, widget):
        r = widget.extents_in(self.p.win)
        self.p.win.click(r.x + r.width // 2, r.y + r.height // 2)

    def fill(self, fields, values):
        for field, value in zip(fields, values):
            self.click(field)
            self.s.key("Home", "shift+End")
            self.s.type(str(value))
            wait_until(lambda: field.text() == str(value), 5,
                       message=f"field to read {value}: {field.text()!r}")

    def exercise(self):
        s, p = self.s, self.p
        panel = {name: p.root.find(role="panel", name=name, timeout=10)
                 for name in ("系统计时", "倒计时", "定时关机")}
        # stopwatch
        for caption in ("开始计时", "停止计时"):
            self.click(panel["系统计时"].find(role="push button", name=caption))
            time.sleep(1.2)
        self.click(panel["系统计时"].find(role="push button", name="清空计时"))
        # countdown to its end box
        fields = sorted(panel["倒计时"].find_all(role="text"), key=lambda a: a.extents().x)
        self.fill(fields, (0, 0, 2))
        self.click(panel["倒计时"].find(role="push button", name="开始倒计时"))
        p.press(p.box("倒计时时间已到!", timeout=6), OK)
        wait_until(lambda: not p.boxes("倒计时时间已到!"), 5, message="the end box to close")
        time.sleep(0.5)
        # scheduled shutdown, fired
        fields = sorted(panel["定时关机"].find_all(role="text"), key=lambda a: a.extents().x)
        target = time.gmtime(time.time() + 6)
        self.fill(fields, (target.tm_hour, target.tm_min, target.tm_sec))
        self.click(panel["定时关机"].find(role="push button", name="启动定时关机"))
        wait_until(lambda: "PowerOff" in [m for m, _ in self.system.mock_calls(*LOGIND)], 12,
                   message="PowerOff")
        # notification area
        icon = p.hide()
        s.click(*icon_centre(icon))
        p.wait_shown(timeout=15)  # everything is slower under strace
        wait_until(lambda: not s.tray_icons(), 5, message="the icon to go")
        p.win.activate()
        wait_until(lambda: s.active_window() == p.win, 5, message="the window to be active")
        # about, update, exit
        p.choose("关于程式(A)")
        p.press(p.box(ABOUT_TEXT), OK)
        # The menu takes clicks again only once the box's own loop has ended.
        wait_until(lambda: not p.boxes(ABOUT_TEXT), 5, message="the about box to close")
        p.win.activate()
        wait_until(lambda: s.active_window() == p.win, 5, message="the window to be active")
        time.sleep(0.5)
        p.choose("检测更新(U)")
        wait_until(self.xdg_log.exists, 15, message="xdg-open to be started")
        p.win.close()
        p.press(p.box(CONFIRM_TEXT), YES)
        self.assertEqual(p.app.wait(10), 0)

    def test_trace(self):
        bin_dir = self.s.tmp / "fake-bin"
        bin_dir.mkdir()
        fake = bin_dir / "xdg-open"
        fake.write_text(FAKE_XDG_OPEN)
        fake.chmod(0o755)
        self.xdg_log = self.s.tmp / "xdg-open.log"
        trace = self.s.artifact("strace.log")
        calls = "execve,execveat,listen,bind,open,openat,creat,rename,renameat,renameat2," \
                "unlink,unlinkat,mkdir,mkdirat,truncate,link,symlink"
        env = {"TZ": "UTC", "PATH": f"{bin_dir}:/usr/local/bin:/usr/bin:/bin",
               "FAKE_XDG_OPEN_LOG": str(self.xdg_log)}
        p = self.p = Program.__new__(Program)
        p.session = self.s
        p.app = self.s.launch(harness.options.app, lang="zh_CN.UTF-8", env=env, wrapper=(
            "strace", "-f", "-qq", "-s", "4096", "-e", f"trace={calls}", "-o", str(trace)))
        pid = p.app.program_pid
        p.win = self.s.wait_window(title=TITLE, pid=pid, timeout=15)
        p.root = self.s.a11y.app(pid)
        self.addCleanup(self.p.app.terminate)
        self.exercise()
        self.check(trace.read_text(errors="replace"))

    def check(self, text):
        env = self.s.base_env()
        allowed = (env["XDG_CACHE_HOME"] + "/", env["XDG_RUNTIME_DIR"] + "/")
        execs, listens, writes = [], [], []
        xdg_pids = set()
        for line in text.splitlines():
            m = re.match(r"(\d+)\s+(\w+)\((.*)", line)
            if not m or "= -1" in line and m[2] != "execve":
                continue  # failed calls change nothing (failed execs are still looked at)
            pid, call, rest = int(m[1]), m[2], m[3]
            if call.startswith("execve"):
                if "= -1" in line:
                    continue  # PATH search misses
                execs.append((pid, rest))
                if "xdg-open" in rest.split(",")[0]:
                    xdg_pids.add(pid)
            elif call == "listen":
                listens.append(line)
            elif pid in xdg_pids:
                continue  # the stand-in writes its record
            elif call in ("open", "openat", "creat"):
                path = re.search(r'"([^"]*)"', rest)[1]
                if (call == "creat" or WRITES.search(rest)) and path != "/dev/null" \
                        and not path.startswith(allowed):
                    writes.append(line)
            elif call in ("bind",):
                continue  # sockets that are bound but never listen (connect's own)
            else:
                path = re.search(r'"([^"]*)"', rest)
                if not path or not path[1].startswith(allowed):
                    writes.append(line)
        self.assertEqual(len(execs), 2, execs)
        self.assertIn(harness.options.app, execs[0][1])
        argv = re.search(r"\[(.*?)\]", execs[1][1])[1]
        self.assertRegex(argv, r'^"([^"]*/)?xdg-open", "https?://[^"]+"$')
        self.assertEqual(listens, [])
        self.assertEqual(writes, [])
        self.assertEqual(self.xdg_log.read_text().splitlines()[0], "1")


if __name__ == "__main__":
    harness.main()
