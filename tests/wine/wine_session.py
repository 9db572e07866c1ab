"""Windows programs under wine inside the end-to-end harness's private X session.

WineSession is harness.Session (Xvfb, openbox, trayer, private buses) with a wine
prefix of its own, made fresh with wineboot in the session's temporary folder and
removed with it: nothing is cached between runs and nothing reaches the user's ~/.wine.

    with WineSession(tray=True, artifacts=dir) as s:
        app = s.launch_exe(path_to_exe)
        win = s.wait_window(title=TITLE)
"""

import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import harness  # noqa: E402,F401
from harness import Session, wait_until  # noqa: E402,F401

WINE = os.environ.get("TIKMARA_WINE", "/usr/lib/wine/wine64")
# Mono and Gecko are not needed and would be offered for download.
DLL_OVERRIDES = "mscoree,mshtml="


def _reg_unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def wine_version():
    """The installed wine's version as numbers, e.g. (10, 0) for "wine-10.0 (Debian ...)"."""
    out = subprocess.run([WINE, "--version"], capture_output=True, text=True, timeout=30,
                         check=True).stdout
    m = re.match(r"wine-(\d+)\.(\d+)", out.strip())
    if not m:
        raise RuntimeError(f"cannot read wine's version from {out!r}")
    return int(m.group(1)), int(m.group(2))


class WineSession(Session):
    """A harness session with a private, fresh wine prefix (WINEPREFIX)."""

    def _start(self):
        super()._start()
        t0 = time.monotonic()
        self.prefix = self.tmp / "wineprefix"
        res = subprocess.run([WINE, "wineboot", "--init"], env=self.wine_env(),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        (self.logs / "wineboot.log").write_bytes(res.stdout + res.stderr)
        if res.returncode != 0 or not (self.prefix / "system.reg").exists():
            raise RuntimeError(f"wineboot --init failed ({res.returncode}); see wineboot.log")
        self.timings["wineboot"] = time.monotonic() - t0

    def wine_env(self, lang=harness.DEFAULT_LANG):
        e = self.base_env()
        e.update({"WINEPREFIX": str(self.prefix), "WINEARCH": "win64",
                  "WINEDLLOVERRIDES": DLL_OVERRIDES, "WINEDEBUG": "-all",
                  "LANG": lang, "LC_ALL": lang})
        # Wine 10 (Debian 13) aborts in wineboot ("free(): invalid pointer") with TMPDIR
        # set; Windows programs keep their temporary files in the prefix anyway.
        e.pop("TMPDIR", None)
        return e

    def launch_exe(self, exe, args=(), lang=None, env=None, name="app"):
        """Starts a Windows program; its exit status is wine's."""
        lang = lang or harness.DEFAULT_LANG
        e = {k: v for k, v in self.wine_env(lang).items() if k.startswith("WINE")}
        e["TMPDIR"] = None
        e.update(env or {})
        return self.launch(WINE, args=(str(exe), *args), lang=lang, env=e, name=name)

    def wine(self, *args, timeout=120, check=True, lang=None):
        """Runs a wine command (reg, a silent installer, ...) to its end."""
        res = subprocess.run([WINE, *map(str, args)], env=self.wine_env(lang or harness.DEFAULT_LANG),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if check and res.returncode != 0:
            raise AssertionError(f"wine {args!r} exited with {res.returncode}: "
                                 f"{res.stderr.decode(errors='replace')[-2000:]}")
        return res

    def drive_c(self):
        return self.prefix / "drive_c"

    def reg_values(self, key):
        """The string values of a registry key as {name: data}, None when the key is absent.

        Read through `reg export`, whose file is UTF-16: reg query's output to a pipe is in
        the console's code page."""
        out = self.tmp / "reg-export.reg"
        out.unlink(missing_ok=True)
        res = self.wine("reg", "export", key, self.windows_path(out), "/y", check=False)
        if res.returncode != 0 or not out.exists():
            return None
        values = {}
        for line in out.read_text(encoding="utf-16").splitlines():
            m = re.match(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"$', line)
            if m:
                values[_reg_unescape(m.group(1))] = _reg_unescape(m.group(2))
        return values

    def windows_path(self, path):
        """A Unix path as wine's programs name it (drive Z: is the root)."""
        return "Z:" + str(path).replace("/", "\\")
