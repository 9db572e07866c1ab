"""The harness keeps the program away from the real desktop, buses and machine.

Run: /usr/bin/python3 tests/e2e/test_harness.py --app PATH [--artifacts DIR]
"""

import os
import stat
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session  # noqa: E402

# Everything the program may find in its environment; anything else would
# have leaked in from the shell that ran the tests.
ALLOWED_ENV = {
    "PATH", "HOME", "TMPDIR", "LANG", "LC_ALL", "DISPLAY", "XAUTHORITY",
    "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
    "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "QT_QPA_PLATFORM",
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", harness.MARKER_VAR,
}


def bus_names(address):
    out = subprocess.run(
        ["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
        capture_output=True, text=True, check=True, timeout=10).stdout
    return {line.split('"')[1] for line in out.splitlines() if '"' in line}


class IsolationTest(unittest.TestCase):
    def test_environment_is_private(self):
        with Session(atspi=True) as s:
            env_dump = s.launch("/usr/bin/env", ["-0"], lang="en_GB.UTF-8", name="env")
            env_dump.wait(10)
            env = dict(kv.split("=", 1) for kv in env_dump.stdout.split("\0") if kv)
            self.assertLessEqual(set(env), ALLOWED_ENV, "unexpected variables")
            self.assertEqual((env["LANG"], env["LC_ALL"]), ("en_GB.UTF-8", "en_GB.UTF-8"))
            self.assertEqual(env["DISPLAY"], s.display)
            for var in ("HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
                self.assertTrue(Path(env[var]).is_relative_to(s.tmp), var)
            self.assertEqual(stat.S_IMODE(os.stat(env["XDG_RUNTIME_DIR"]).st_mode), 0o700)

            session_bus, system_bus = env["DBUS_SESSION_BUS_ADDRESS"], env["DBUS_SYSTEM_BUS_ADDRESS"]
            outer = {os.environ.get("DBUS_SESSION_BUS_ADDRESS"), os.environ.get("DBUS_SYSTEM_BUS_ADDRESS"),
                     "unix:path=/run/dbus/system_bus_socket", "unix:path=/var/run/dbus/system_bus_socket"}
            self.assertNotEqual(session_bus, system_bus)
            self.assertFalse({session_bus, system_bus} & outer)
            # Only the harness's own services are on them.
            self.assertFalse({n for n in bus_names(system_bus) if not n.startswith(":")}
                             - {"org.freedesktop.DBus"})
            self.assertIn("org.a11y.Bus", bus_names(session_bus))

    def test_x_server_wants_the_cookie(self):
        with Session(wm=False) as s:
            ok = s.run_x(["xdpyinfo"], check=False)
            self.assertEqual(ok.returncode, 0, ok.stderr)
            refused = s.run_x(["xdpyinfo"], check=False, env={"XAUTHORITY": os.devnull})
            self.assertNotEqual(refused.returncode, 0)


class TeardownTest(unittest.TestCase):
    def test_nothing_left_behind(self):
        # With every optional part running, and the session left by an error.
        with self.assertRaises(ZeroDivisionError):
            with Session(tray=True, atspi=True, artifacts=harness.artifacts_dir("teardown")) as s:
                app = s.launch(harness.options.app)
                s.wait_window(pid=app.pid, timeout=15)
                s.a11y.app(app.pid)
                self.assertGreaterEqual(len(s.stray_processes()), 8)
                1 / 0
        self.assertEqual(s.stray_processes(), [])
        self.assertFalse(s.tmp.exists())
        self.assertNotEqual(s.run_x(["xdpyinfo"], check=False).returncode, 0, "X server still up")
        self.assertIsNotNone(app.returncode)


if __name__ == "__main__":
    harness.main()
