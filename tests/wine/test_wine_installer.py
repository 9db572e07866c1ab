"""The NSIS installer under wine: a silent install, the installed program, the uninstaller.

Run: /usr/bin/python3 tests/wine/test_wine_installer.py --app build-win/tikmara-V-win64-setup.exe
     --version V [--artifacts DIR] [--ca CERT.pem]

--ca: the installer is a signed one; the installed program and uninstaller must carry
signatures that osslsigncode verifies against this certificate.
"""

import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_session import WineSession, harness, wait_until  # noqa: E402

TITLE_RE = r"^Tikmara \[测试版\]  Ver:"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tikmara"


class InstallerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        harness.require_default_lang()
        cls.s = WineSession(artifacts=harness.options.artifacts)
        cls.s.__enter__()
        cls.addClassCleanup(cls.s.__exit__, None, None, None)

    def test_silent_install_start_and_uninstall(self):
        s = self.s
        version = harness.options.version
        s.wine(harness.options.app, "/S", timeout=120)
        folder = s.drive_c() / "Program Files" / "Tikmara"
        exe = folder / "tikmara.exe"
        self.assertTrue(exe.is_file(), sorted(p.name for p in folder.parent.iterdir()))
        self.assertTrue((folder / "uninstall.exe").is_file())
        shortcut = s.drive_c() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Tikmara.lnk"
        self.assertTrue(shortcut.is_file(), "no Start-menu shortcut")

        # The entry in the list of programs.
        entry = s.reg_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no entry in the list of programs")
        self.assertEqual(entry.get("DisplayName"), "Tikmara")
        self.assertEqual(entry.get("DisplayVersion"), version)
        self.assertEqual(entry.get("Publisher"), "Corvelle工作室")
        self.assertEqual(entry.get("UninstallString"), r'"C:\Program Files\Tikmara\uninstall.exe"')
        self.assertEqual(entry.get("DisplayIcon"), r'"C:\Program Files\Tikmara\tikmara.exe",0')

        if harness.options.ca:
            for installed in (exe, folder / "uninstall.exe"):
                res = subprocess.run(["osslsigncode", "verify", "-CAfile", harness.options.ca,
                                      "-in", str(installed)], capture_output=True, text=True)
                self.assertEqual(res.returncode, 0,
                                 f"{installed.name}: {res.stdout[-1500:]}{res.stderr[-1500:]}")

        # The installed program starts, as Windows would start it from the shortcut's target.
        app = s.launch_exe(r"C:\Program Files\Tikmara\tikmara.exe", name="installed")
        self.addCleanup(app.terminate)
        win = s.wait_window(title_re=TITLE_RE + re.escape(version) + "$", timeout=60)
        # Kept for comparing builds by eye: once drawn, not the blank window of its mapping.
        wait_until(lambda: not win.screenshot().is_uniform(), 30, message="the window to be drawn")
        win.screenshot("installed-program.png")
        app.terminate()

        # The uninstaller copies itself away and returns at once; wait for its work.
        s.wine(folder / "uninstall.exe", "/S", timeout=60)
        wait_until(lambda: not folder.exists(), 30, message="the program folder to go")
        wait_until(lambda: s.reg_values(UNINSTALL_KEY) is None, 30,
                   message="the uninstall entry to go")
        self.assertFalse(shortcut.exists(), "the Start-menu shortcut stayed")


if __name__ == "__main__":
    harness.main([("--version", {"required": True}), ("--ca", {"default": None})])
