"""The Debian package: built from a build tree with cpack, checked with lintian,
installed on this machine, looked up as the desktop's menu would, its manual pages read
with man, started, and removed again.

It installs into the machine, so it needs root; otherwise it exits with 77, which ctest
reports as skipped. Copies of this test on one machine (two suites side by side) take
turns through a lock. The machine's packages are left as they were: the package's
dependencies must be installed already (scripts/deps.sh test), as the test installs
nothing but tikmara, and a tikmara package installed before is put back afterwards from
its own .deb (apt's archive cache, scripts/package.sh's output, or apt-get download),
checked to be the very package installed. Without such a .deb the test exits with 77
and says so, leaving the machine alone: the tree is not at fault. A tikmara package left
by an earlier run of this test that did not get to remove it is removed first.

Run: /usr/bin/python3 tests/package/test_deb.py --build-dir BUILD [--artifacts DIR]
"""

import argparse
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
from harness import Session  # noqa: E402
from tikmara_ui import TITLE, VERSION  # noqa: E402

SKIPPED = 77
PACKAGE = "tikmara"
APP_ID = "io.github.corvelle.Tikmara"
ICON_SIZES = (16, 24, 32, 48, 64, 72, 96, 128)
FILES = {
    "/usr/bin/tikmara",
    f"/usr/share/applications/{APP_ID}.desktop",
    f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    "/usr/share/doc/tikmara/copyright",
    "/usr/share/doc/tikmara/changelog.gz",
    "/usr/share/man/man1/tikmara.1.gz",
    "/usr/share/man/zh_CN/man1/tikmara.1.gz",
    *(f"/usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES),
}
# Needs that no linker sees: the X11 platform plugin, the SVG plugin for the icon (see
# svg_plugin_package), Qt's translations, a Simplified Chinese font, xdg-open.
RUN_TIME_NEEDS = ["qt6-qpa-plugins", "qt6-translations-l10n",
                  "fonts-noto-cjk | fonts-wqy-microhei", "xdg-utils"]
SVG_PLUGIN = "*/qt6/plugins/imageformats/libqsvg.so"
# One package test at a time on a machine, however many suites run.
LOCK = Path("/run/lock" if os.path.isdir("/run/lock") else tempfile.gettempdir()) / \
    "tikmara-package-test.lock"
LOCK_WAIT = 240
APT_LOCK_WAIT = "DPkg::Lock::Timeout=120"
# While this test's package is installed: its md5sums, to know it again if the run is cut.
OWN_INSTALL = Path("/var/tmp/tikmara-package-test.installed")
DPKG_INFO = Path("/var/lib/dpkg/info")

options = argparse.Namespace(build_dir=None, artifacts=None)


def run(*argv, check=True, **kw):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C.UTF-8")
    return subprocess.run(argv, check=check, capture_output=True, text=True, env=env,
                          timeout=kw.pop("timeout", 90), **kw)


def installed(package):
    res = run("dpkg-query", "-W", "-f=${db:Status-Status}", package, check=False)
    return res.returncode == 0 and res.stdout == "installed"


def svg_plugin_package():
    """The package that holds Qt's SVG image plugin here: libqt6svg6 on Debian 12,
    qt6-svg-plugins on Debian 13."""
    owner = run("dpkg-query", "-S", SVG_PLUGIN).stdout.split(":")[0]
    return owner.split(",")[0].strip()


def skip_reason():
    if os.geteuid() != 0:
        return "installing the package needs root"
    for tool in ("cpack", "dpkg-deb", "apt-get", "dpkg-shlibdeps", "readelf", "lintian", "man"):
        if not shutil.which(tool):
            return f"{tool} not found: run scripts/deps.sh test"
    return None


def take_turn():
    """Holds the machine's package-test lock until the process ends; None when it was
    not had within LOCK_WAIT seconds."""
    fd = os.open(LOCK, os.O_RDWR | os.O_CREAT, 0o644)
    deadline = time.monotonic() + LOCK_WAIT
    while True:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return fd
        except BlockingIOError:
            if time.monotonic() > deadline:
                os.close(fd)
                return None
            time.sleep(0.2)


def purge():
    return run("apt-get", "purge", "-y", "-o", APT_LOCK_WAIT, PACKAGE, check=False,
               timeout=180)


def md5sums(deb=None):
    """The md5sums of the installed package, or of a .deb's control area."""
    if deb is None:
        path = DPKG_INFO / f"{PACKAGE}.md5sums"
        return path.read_text() if path.exists() else None
    with tempfile.TemporaryDirectory() as control:
        run("dpkg-deb", "--control", str(deb), control)
        path = Path(control) / "md5sums"
        return path.read_text() if path.exists() else None


class EarlierInstall:
    """A tikmara package installed before the test, to be put back from its own .deb."""

    def __init__(self, keep_dir):
        fields = run("dpkg-query", "-W", "-f=${Version}\\n${Architecture}", PACKAGE).stdout
        self.version, self.arch = fields.split("\n")
        self.auto = PACKAGE in run("apt-mark", "showauto", PACKAGE).stdout.split()
        self.selection = run("dpkg", "--get-selections", PACKAGE).stdout
        self.deb = self.find_deb(Path(keep_dir))

    def __str__(self):
        return f"{PACKAGE} {self.version} ({self.arch})"

    def find_deb(self, keep_dir):
        """A copy of the installed package's .deb in keep_dir, or None."""
        name = f"{PACKAGE}_{self.version.replace(':', '%3a')}_{self.arch}.deb"
        candidates = [Path("/var/cache/apt/archives") / name,
                      HERE.parent.parent / "build-package" / "deb" / name]
        res = run("apt-get", "download", f"{PACKAGE}:{self.arch}={self.version}",
                  cwd=keep_dir, check=False, timeout=180)
        if res.returncode == 0:
            candidates[:0] = keep_dir.glob(f"{PACKAGE}_*.deb")
        installed_sums = md5sums()
        for deb in candidates:
            if not deb.is_file():
                continue
            same = [run("dpkg-deb", "--field", str(deb), f).stdout.strip()
                    for f in ("Package", "Version", "Architecture")]
            if (same == [PACKAGE, self.version, self.arch] and installed_sums is not None
                    and md5sums(deb) == installed_sums):
                kept = keep_dir / name
                if deb != kept:
                    shutil.copyfile(deb, kept)
                return kept
        return None

    def put_back(self):
        """None when the package is installed again as it was, else why not."""
        res = run("apt-get", "install", "-y", "--no-install-recommends", "-o", APT_LOCK_WAIT,
                  str(self.deb), check=False, timeout=180)
        if res.returncode != 0 or not installed(PACKAGE):
            return f"apt-get install failed:\n{res.stdout}\n{res.stderr}"
        if self.auto:
            run("apt-mark", "auto", PACKAGE)
        run("dpkg", "--set-selections", input=self.selection)
        return None


def stale_own_install():
    """True when the installed tikmara is one this test installed and did not remove."""
    return OWN_INSTALL.exists() and md5sums() in (OWN_INSTALL.read_text(), None)


def remove_install():
    """None when no tikmara package is installed (any more), else why it stays."""
    res = purge()
    if installed(PACKAGE):
        return f"apt-get purge {PACKAGE} failed:\n{res.stdout}\n{res.stderr}"
    OWN_INSTALL.unlink(missing_ok=True)
    return None


def depends_alternatives(field):
    """'a (>= 1), b | c' -> [['a'], ['b', 'c']] (names only)."""
    return [[alt.split("(")[0].strip() for alt in group.split("|")]
            for group in field.split(",") if group.strip()]


def packages_of_linked_libraries(binary):
    """The Debian packages that hold the shared libraries the binary links directly."""
    dynamic = run("readelf", "-d", binary).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
    listed = run("ldd", binary).stdout
    where = dict(re.findall(r"^\s*(\S+) => (/\S+)", listed, re.M))
    # The dynamic loader (NEEDED for thread-local storage) is listed by its path alone.
    where.update((os.path.basename(path), path)
                 for path in re.findall(r"^\s*(/\S+) \(0x", listed, re.M))
    owners = set()
    for soname in needed:
        path = os.path.realpath(where[soname])
        res = run("dpkg-query", "-S", path, check=False)
        if res.returncode != 0:  # merged /usr: dpkg may know the /lib path
            res = run("dpkg-query", "-S", re.sub(r"^/usr", "", path), check=False)
        assert res.returncode == 0, f"no package holds {path}"
        owners.add(res.stdout.split(":")[0])
    return owners


# Looks the program up the way menus do (desktop entries on XDG_DATA_DIRS).
MENU_LOOKUP = r"""
import json, sys
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new(sys.argv[1])
if info is None:
    print(json.dumps(None)); sys.exit()
print(json.dumps({
    "name": info.get_name(), "comment": info.get_description(),
    "categories": info.get_categories(), "shown": info.should_show(),
    "icon": info.get_icon().to_string() if info.get_icon() else None,
    "exec": GLib.find_program_in_path(info.get_executable()),
    "wm_class": info.get_startup_wm_class(),
    "found_in": [p for p in GLib.get_system_data_dirs() if info.get_filename().startswith(p)],
}))
"""


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="tikmara-deb-"))
        cls.tmp.chmod(0o755)  # apt reads the file as its own unprivileged user
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        run("cpack", "--config", str(Path(options.build_dir) / "CPackConfig.cmake"),
            "-G", "DEB", "-B", str(cls.tmp), cwd=options.build_dir)
        arch = run("dpkg", "--print-architecture").stdout.strip()
        cls.deb = cls.tmp / f"{PACKAGE}_{VERSION}_{arch}.deb"
        assert cls.deb.exists(), f"cpack made {sorted(p.name for p in cls.tmp.iterdir())}"
        cls.arch = arch
        # The package alone: a dependency missing would stay on the machine after it.
        install = ("apt-get", "install", "-y", "--no-install-recommends",
                   "-o", "DPkg::Lock::Timeout=60", str(cls.deb))
        plan = run(*install[:2], "--simulate", *install[2:], check=False)
        changes = re.findall(r"^(?:Inst|Remv) (\S+)", plan.stdout, re.M)
        if plan.returncode != 0 or changes != [PACKAGE]:
            raise AssertionError("installing the package would change other packages "
                                 f"(run scripts/deps.sh test):\n{plan.stdout}\n{plan.stderr}")
        # Removed again whatever happens from here on.
        cls.addClassCleanup(cls.remove)
        res = run(*install, check=False)
        if installed(PACKAGE):
            OWN_INSTALL.write_text(md5sums() or "")
        if res.returncode != 0:
            raise AssertionError(f"apt-get install failed:\n{res.stdout}\n{res.stderr}")

    @classmethod
    def remove(cls):
        remove_install()
        leftovers = sorted(f for f in FILES if os.path.lexists(f))
        assert not installed(PACKAGE) and not leftovers, f"not removed: {leftovers}"

    def control(self, field):
        return run("dpkg-deb", "--field", str(self.deb), field).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.control("Package"), PACKAGE)
        self.assertEqual(self.control("Version"), VERSION)
        self.assertEqual(self.control("Architecture"), self.arch)
        self.assertRegex(self.control("Maintainer"),
                         r"^Corvelle工作室 <[^@\s>]+@corvelle\.github\.io>$")
        # Native Wayland when the desktop is one; XWayland otherwise. The beep's sound on
        # a Wayland compositor without a bell.
        self.assertEqual(self.control("Recommends"),
                         "qt6-wayland, libcanberra-pulse, sound-theme-freedesktop")

    def test_lintian_finds_no_error_or_warning(self):
        res = run("lintian", "--display-info", "--fail-on", "error,warning", str(self.deb),
                  check=False, timeout=300)
        tags = [x for x in res.stdout.splitlines() if re.match(r"^[A-Z]: ", x)]
        # Informational tags stay in the log; errors and warnings fail.
        print("\nlintian:", *(tags or ["(no tags)"]), sep="\n  ")
        self.assertEqual([x for x in tags if x[0] in "EW"], [])
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def test_manual_pages_found_by_man(self):
        for lang, path, name_line in [
                ("C.UTF-8", "/usr/share/man/man1/tikmara.1.gz",
                 "tikmara - desktop timer: clock, stopwatch, countdown and scheduled shutdown"),
                ("zh_CN.UTF-8", "/usr/share/man/zh_CN/man1/tikmara.1.gz",
                 "tikmara - 桌面计时工具：时钟、秒表、倒计时和定时关机")]:
            with self.subTest(lang=lang):
                # The manual path as a user's shell finds it, from the program's folder. Not
                # 80 columns: man keeps formatted pages of that width in a cache that a
                # removed package leaves behind.
                env = {"PATH": "/usr/bin:/bin", "HOME": str(self.tmp), "LANG": lang,
                       "LC_ALL": lang, "MANWIDTH": "100", "MANPAGER": "cat", "PAGER": "cat"}
                found = subprocess.run(["man", "-w", "tikmara"], env=env, capture_output=True,
                                       text=True, timeout=30)
                manpath = subprocess.run(["manpath"], env=env, capture_output=True, text=True,
                                         timeout=30)
                self.assertEqual(found.stdout.strip(), path,
                                 found.stderr + manpath.stdout + manpath.stderr)
                page = subprocess.run(["man", "--warnings", "tikmara"], env=env,
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((page.returncode, page.stderr), (0, ""))
                self.assertIn(name_line, " ".join(page.stdout.split()))

    def test_depends_are_the_run_time_needs(self):
        field = self.control("Depends")
        groups = depends_alternatives(field)
        for need in [*RUN_TIME_NEEDS, svg_plugin_package()]:
            self.assertIn([p.strip() for p in need.split("|")], groups, field)
        # dpkg-shlibdeps put in every package whose library the binary loads.
        names = {p for group in groups for p in group}
        linked = packages_of_linked_libraries("/usr/bin/tikmara")
        self.assertIn("libqt6widgets6", linked)
        self.assertEqual(linked - names, set(), field)

    def test_installed_files(self):
        listed = {f for f in run("dpkg-query", "-L", PACKAGE).stdout.splitlines()
                  if os.path.isfile(f)}
        self.assertEqual(listed, FILES)
        self.assertTrue(os.access("/usr/bin/tikmara", os.X_OK))
        # Found through the system's library path only.
        self.assertNotRegex(run("readelf", "-d", "/usr/bin/tikmara").stdout, r"\((RUNPATH|RPATH)\)")
        desktop = f"/usr/share/applications/{APP_ID}.desktop"
        self.assertEqual(run("desktop-file-validate", desktop).stdout, "")

    def test_found_in_the_menu(self):
        env = {"PATH": "/usr/bin:/bin", "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
               "XDG_DATA_HOME": str(self.tmp / "no-home")}
        looked_up = {}
        for lang in ("zh_CN.UTF-8", "C.UTF-8"):
            out = subprocess.run(["/usr/bin/python3", "-c", MENU_LOOKUP, f"{APP_ID}.desktop"],
                                 env=dict(env, LANG=lang, LC_ALL=lang), capture_output=True,
                                 text=True, check=True, timeout=30).stdout
            looked_up[lang] = json.loads(out)
        zh, c = looked_up["zh_CN.UTF-8"], looked_up["C.UTF-8"]
        self.assertIsNotNone(zh, "the desktop entry is not found")
        self.assertEqual(zh["found_in"], ["/usr/share"])
        self.assertEqual((zh["name"], zh["comment"]),
                         ("Tikmara", "时钟、秒表、倒计时和定时关机"))
        self.assertEqual((c["name"], c["comment"]),
                         ("Tikmara", "Clock, stopwatch, countdown and scheduled shutdown"))
        self.assertEqual(zh["categories"], "Utility;Clock;")
        self.assertTrue(zh["shown"])
        self.assertEqual(zh["exec"], "/usr/bin/tikmara")
        # The icon it names is in the hicolor theme in every size.
        icon = zh["icon"]
        for n in ICON_SIZES:
            self.assertTrue(os.path.isfile(f"/usr/share/icons/hicolor/{n}x{n}/apps/{icon}.png"), n)
        self.assertTrue(os.path.isfile(f"/usr/share/icons/hicolor/scalable/apps/{icon}.svg"))
        self.assertEqual(zh["wm_class"], "Tikmara")

    def test_installed_program_answers_its_command_line(self):
        env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"}  # and no display
        res = subprocess.run(["tikmara", "--version"], env=env, capture_output=True, text=True,
                             timeout=30)
        self.assertEqual((res.returncode, res.stdout, res.stderr), (0, f"Tikmara {VERSION}\n", ""))

    def test_installed_program_starts(self):
        with Session(artifacts=options.artifacts) as s:
            app = s.launch("/usr/bin/tikmara", lang="zh_CN.UTF-8")
            win = s.wait_window(title=TITLE, pid=app.pid, timeout=15)
            # Taskbars match the window to the desktop entry by its class.
            res_class = s.run_x(["xprop", "-id", str(win.id), "WM_CLASS"]).stdout
            self.assertIn('"Tikmara"', res_class)
            self.assertIsNotNone(win.prop("_NET_WM_ICON"), "no window icon")
            win.screenshot("installed-window.png")
            self.assertTrue(app.running(), app.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, help="configured and built tree")
    parser.add_argument("--artifacts", help="folder for screenshots and logs")
    ns, rest = parser.parse_known_args()
    ns.build_dir = str(Path(ns.build_dir).resolve())
    if ns.artifacts:
        Path(ns.artifacts).mkdir(parents=True, exist_ok=True)
    vars(options).update(vars(ns))
    reason = skip_reason()
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(SKIPPED)
    if take_turn() is None:
        print(f"FAILED: another package test held {LOCK} for more than {LOCK_WAIT} s")
        sys.exit(1)
    keep = Path(tempfile.mkdtemp(prefix="tikmara-deb-kept-"))
    keep.chmod(0o755)  # apt reads the file as its own unprivileged user
    earlier = None
    if installed(PACKAGE) and stale_own_install():
        print(f"removing the {PACKAGE} package an earlier run of this test left installed")
    elif installed(PACKAGE):
        earlier = EarlierInstall(keep)
        if earlier.deb is None:
            shutil.rmtree(keep, True)
            print(f"SKIPPED: {earlier} is installed, and no .deb of that very package is at "
                  "hand to put it back afterwards (apt's archive cache, scripts/package.sh's "
                  f"output, apt-get download); remove it (apt-get purge {PACKAGE}) to run "
                  "this test")
            sys.exit(SKIPPED)
        print(f"{earlier} is installed: removed for the test and put back from {earlier.deb}")
    elif run("dpkg-query", "-W", PACKAGE, check=False).returncode == 0:
        status = run("dpkg-query", "-W", "-f=${Status}", PACKAGE, check=False).stdout
        print(f"FAILED: the {PACKAGE} package is known to dpkg as '{status}': set it right "
              "with apt or dpkg first")
        sys.exit(1)
    if installed(PACKAGE):
        stale = remove_install()
        if stale:
            print(f"FAILED: a {PACKAGE} package is installed and could not be removed: {stale}")
            sys.exit(1)
    # A runner's SIGTERM (a ctest timeout) ends the run like Ctrl+C; the machine's
    # packages are put back all the same.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _interrupt)
    result, put_back = None, None
    try:
        result = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False).result
    finally:
        if installed(PACKAGE):  # only this run can have installed it
            remove_install()
        if earlier:
            put_back = earlier.put_back()
            if put_back:
                print(f"FAILED: {earlier} could not be put back, its .deb is kept in {keep}: "
                      f"{put_back}")
        if not put_back:
            shutil.rmtree(keep, True)
    sys.exit(0 if result.wasSuccessful() and not put_back else 1)


def _interrupt(signum, _frame):
    raise KeyboardInterrupt(signal.Signals(signum).name)


if __name__ == "__main__":
    main()
