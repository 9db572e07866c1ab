"""The manual page tikmara(1) as built, in English and Simplified Chinese: man renders
each without a warning (as lintian runs it), every line fits the terminal, the whatis
line is there for apropos, and the page covers what it must, including every option that
--help lists.

Run: /usr/bin/python3 tests/package/test_manpages.py --build-dir BUILD --app PATH
"""

import argparse
import gzip
import os
import re
import subprocess
import sys
import unicodedata
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness import project_version  # noqa: E402

VERSION = project_version()
WIDTH = 80
# (folder in the build tree, language, whatis line, section headings, words it must hold)
PAGES = [
    ("en", "C.UTF-8",
     "tikmara - desktop timer: clock, stopwatch, countdown and scheduled shutdown",
     ["NAME", "SYNOPSIS", "DESCRIPTION", "PANELS", "NOTIFICATION ICON", "SESSION END", "SHUTDOWN",
      "OPTIONS", "EXIT STATUS", "FILES", "ENVIRONMENT", "SEE ALSO", "AUTHORS"],
     ["session manager", "asks every running program", "systemd-logind", "idle",
      "LANG", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "None.",
      "logout inhibitor", "DESKTOP_AUTOSTART_ID"]),
    ("zh_CN", "zh_CN.UTF-8",
     "tikmara - 桌面计时工具：时钟、秒表、倒计时和定时关机",
     ["名称", "概要", "描述", "面板", "通知区域图标", "会话结束", "关机", "选项", "退出状态", "文件",
      "环境变量", "参见", "作者"],
     ["会话管理器", "询问每个正在运行的程序", "systemd-logind", "空闲", "LANG", "DISPLAY",
      "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "无。", "注销抑制", "DESKTOP_AUTOSTART_ID"]),
]
# The four panels and the notification icon's menu, named as the window names them.
UI_NAMES = ["系统计时", "倒计时", "定时关机", "系统信息", "隐藏程序", "显示主窗体", "退出计时器"]

options = argparse.Namespace(build_dir=None, app=None)


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def help_options():
    """The option names --help lists, e.g. ['-h', '--help', '-v', '--version']."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    out = subprocess.run([options.app, "--help"], env=dict(env, LC_ALL="C.UTF-8"),
                         capture_output=True, text=True, check=True, timeout=30).stdout
    return re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", out.split("Options:", 1)[1])


class ManualPageTest(unittest.TestCase):
    def render(self, page, lang):
        # The way lintian checks a page: any warning of groff's is a fault.
        env = dict(os.environ, LANG=lang, LC_ALL=lang, MANWIDTH=str(WIDTH), MAN_KEEP_FORMATTING="")
        res = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", str(page)], env=env,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual((res.returncode, res.stderr), (0, ""), page)
        return re.sub(r".\x08", "", res.stdout)

    def test_pages(self):
        wanted_options = help_options()
        self.assertEqual(wanted_options, ["-h", "--help", "-v", "--version"])
        for folder, lang, whatis, headings, words in PAGES:
            with self.subTest(page=folder):
                page = Path(options.build_dir) / "doc" / "man" / folder / "tikmara.1.gz"
                self.assertTrue(page.is_file(), f"{page} not built (is scdoc installed?)")
                text = self.render(page, lang)
                lines = text.splitlines()
                self.assertRegex(lines[0], r"^tikmara\(1\) +.+ +tikmara\(1\)$")
                # The footer: the release and its date, the same at every build.
                self.assertRegex(lines[-1], rf"^Tikmara {re.escape(VERSION)} +2026-12-20 +tikmara\(1\)$")
                too_wide = [x for x in lines if columns(x) > WIDTH]
                self.assertEqual(too_wide, [])
                # No word (a package, a command, an address) broken with a hyphen.
                self.assertEqual([x for x in lines if "\u2010" in x], [])
                found = [x for x in lines if x and not x[0].isspace()][1:-1]
                self.assertEqual(found, headings)
                # Lines end between words, or anywhere in Chinese; adjusted lines
                # widen the blanks between words.
                flat = re.sub(r"\s+", " ", text) + re.sub(r"\s*\n\s*", "", text)
                for word in [*words, *UI_NAMES, *wanted_options]:
                    self.assertIn(word, flat)
                res = subprocess.run(["lexgrog", str(page)], capture_output=True, text=True,
                                     env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=30)
                self.assertEqual(res.stdout.strip(), f'{page}: "{whatis}"')
                with gzip.open(page) as f:
                    self.assertIn(b'.TH "tikmara" "1"', f.read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, help="configured and built tree")
    parser.add_argument("--app", required=True, help="the built program")
    ns, rest = parser.parse_known_args()
    vars(options).update(vars(ns))
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
