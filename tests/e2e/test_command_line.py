"""The command line: --help, --version and a mistaken option are answered on the
terminal with no display at all, in the desktop's language as far as Qt translates;
Qt's own options still reach Qt and the program starts.

Run: /usr/bin/python3 tests/e2e/test_command_line.py --app PATH [--artifacts DIR]
"""

import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

VERSION = harness.project_version()
# Every way Qt could find a display is taken away (or points nowhere): a program that
# tried to open its window would abort instead of answering.
NO_DISPLAY = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
              "XDG_SESSION_TYPE")
DISPLAYS = {"none": {}, "dead X display": {"DISPLAY": ":4242"}}

HELP_EN = [
    "Usage: {app} [options]",
    "Tikmara: a desktop timer with a clock, a stopwatch, a countdown and a",
    "scheduled shutdown. See tikmara(1).",
    "",
    "Options:",
    "  -h, --help     Displays help on commandline options.",
    "  -v, --version  Displays version information.",
]
HELP_ZH = [
    "用法：{app} [选项]",
    "Tikmara：带时钟、秒表、倒计时和定时关机的桌面计时工具。详见 tikmara(1)。",
    "",
    "选项：",
    "  -h, --help     在命令行选项上显示帮助。",
    "  -v, --version  显示版本信息。",
]
SEE_HELP_EN = "Run 'tikmara --help' for the options it takes."
SEE_HELP_ZH = "运行“tikmara --help”查看可用的选项。"

# (arguments, language, exit status, standard output lines, standard error lines)
CASES = [
    (["--help"], "C.UTF-8", 0, HELP_EN, []),
    (["-h"], "en_US.UTF-8", 0, HELP_EN, []),
    (["--help"], "zh_CN.UTF-8", 0, HELP_ZH, []),
    (["-h"], "zh_CN.UTF-8", 0, HELP_ZH, []),
    (["--version"], "C.UTF-8", 0, [f"Tikmara {VERSION}"], []),
    (["-v"], "zh_CN.UTF-8", 0, [f"Tikmara {VERSION}"], []),
    # Qt's options beside ours change nothing.
    (["-platform", "offscreen", "--version"], "C.UTF-8", 0, [f"Tikmara {VERSION}"], []),
    (["--bogus"], "C.UTF-8", 1, [], ["tikmara: Unknown option 'bogus'.", SEE_HELP_EN]),
    (["-x"], "C.UTF-8", 1, [], ["tikmara: Unknown option 'x'.", SEE_HELP_EN]),
    (["--bogus"], "zh_CN.UTF-8", 1, [], ["tikmara: 未知选项“bogus”。", SEE_HELP_ZH]),
    (["--help", "--bogus"], "C.UTF-8", 1, [], ["tikmara: Unknown option 'bogus'.", SEE_HELP_EN]),
    (["extra"], "C.UTF-8", 1, [], ["tikmara: Unexpected argument 'extra'.", SEE_HELP_EN]),
    (["extra"], "zh_CN.UTF-8", 1, [], ["tikmara: 多余的参数“extra”。", SEE_HELP_ZH]),
    (["-platform"], "C.UTF-8", 1, [],
     ["tikmara: Missing value after '-platform'.", SEE_HELP_EN]),
]


def environment(lang, display):
    env = {k: v for k, v in os.environ.items() if k not in NO_DISPLAY}
    env.update(LANG=lang, LC_ALL=lang, DBUS_SESSION_BUS_ADDRESS="disabled:",
               DBUS_SYSTEM_BUS_ADDRESS="disabled:")
    env.pop("LANGUAGE", None)
    env.update(display)
    return env


class CommandLineTest(unittest.TestCase):
    def test_answers_without_a_display(self):
        app = harness.options.app
        for display_name, display in DISPLAYS.items():
            for args, lang, status, out, err in CASES:
                with self.subTest(args=args, lang=lang, display=display_name):
                    if not harness.locale_available(lang):
                        self.skipTest(f"locale {lang} missing: run scripts/deps.sh test")
                    res = subprocess.run([app, *args], env=environment(lang, display),
                                         capture_output=True, text=True, timeout=30,
                                         stdin=subprocess.DEVNULL)
                    self.assertEqual(res.returncode, status, res.stderr)
                    self.assertEqual(res.stdout.splitlines(), [x.format(app=app) for x in out])
                    self.assertEqual(res.stderr.splitlines(), err)

    def test_qt_options_reach_qt(self):
        # Qt's platform option and the session manager's restart option: the program
        # starts on the platform named, which it loads as a plugin.
        args = ["-platform", "offscreen", "-session", "1234_5678", "-style=Fusion"]
        p = subprocess.Popen([harness.options.app, *args],
                             env=environment("zh_CN.UTF-8", {}), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            def loaded():
                if p.poll() is not None:
                    raise AssertionError(f"ended with {p.returncode}: {p.stderr.read()}")
                return "libqoffscreen.so" in Path(f"/proc/{p.pid}/maps").read_text()
            wait_until(loaded, timeout=20, message="the offscreen platform plugin was not loaded")
        finally:
            p.kill()
            p.communicate()


if __name__ == "__main__":
    harness.main()
