"""GNOME Shell cases of the real-desktop suite, run inside a root (see gnome.sh).

Each session is a fresh one: its own session bus, a private system bus with the logind
mock, gnome-session (built-in start, no systemd) with gnome-shell as its one required
component, headless on Wayland or on Xvfb for X11, the AppIndicator extension on, the
portal started as anything using it would have done (and one Wayland session without
it). The program is started with the shell's environment, as the shell's launcher would
start it. Per session: the notice before a shutdown (shown) or the notification icon
(hidden), a logout answered 否, one answered with keys only (shown), one answered 是.

    python3 gnome-run.py RELEASE OUT_DIR [--only wayland|x11] [--mode shown|hidden]
                         [--skip-notice]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desklib  # noqa: E402
from desklib import Bus, Monitor, Processes, Program, SystemBus, log, row, wait_until  # noqa: E402
from desklib import WaitTimeout, tikmara_ui  # noqa: E402

GSM = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
DIALOG_IFACE = "org.gnome.SessionManager.EndSessionDialog"
SHELL = "org.gnome.Shell"
WATCHER = "org.kde.StatusNotifierWatcher"
EXTENSION = "ubuntu-appindicators@ubuntu.com"
RUNTIME = "/run/user/0"
SIZE = (1280, 800)
IDLE, ARMED = "启动定时关机", "取消定时关机"
# Time to fill the fields and arm before the notice (a minute ahead of the shutdown).
NOTICE_LEAD = 70


def shell_version():
    out = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout
    return re.search(r"(\d+)\.(\d+)", out).group(0)


def write_session_files(kind):
    """A GNOME session whose one required component is the shell, for kind."""
    argv = {"wayland": f"gnome-shell --headless --wayland --virtual-monitor {SIZE[0]}x{SIZE[1]}",
            "x11": "gnome-shell --x11"}[kind]
    apps = Path("/usr/share/applications")
    (apps / f"tikmara-test-shell-{kind}.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=GNOME Shell\n"
        f"Exec={argv}\nNoDisplay=true\nX-GNOME-Autostart-Phase=DisplayServer\n"
        "X-GNOME-Provides=panel;windowmanager;\nX-GNOME-Autostart-Notify=true\n"
        "X-GNOME-AutoRestart=false\n")
    sessions = Path("/usr/share/gnome-session/sessions")
    sessions.mkdir(parents=True, exist_ok=True)
    (sessions / f"tikmara-test-{kind}.session").write_text(
        f"[GNOME Session]\nName=Tikmara test ({kind})\n"
        f"RequiredComponents=tikmara-test-shell-{kind};\n")


def environ_of(pid):
    env = {}
    for item in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
        if b"=" in item:
            k, v = item.decode(errors="replace").split("=", 1)
            env[k] = v
    return env


def free_display():
    """A display number that no X server here or on the machine (abstract sockets are
    shared with it) uses; high, as other suites take the low ones."""
    used = Path("/proc/net/unix").read_text()
    for n in range(150 + os.getpid() % 50, 400):
        if f"/tmp/.X11-unix/X{n}" not in used and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free X display number")


def top_bar(path, height=32):
    """(width, bytes per pixel, rows) of the top rows of a PNG from the shell (8-bit RGB
    or RGBA), decoded with the standard library."""
    import struct
    import zlib
    data = Path(path).read_bytes()
    pos, chunks = 8, []
    w = h = bpp = 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            w, h, _depth, ctype = struct.unpack(">IIBB", body[:10])
            bpp = {2: 3, 6: 4}[ctype]
        elif tag == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompressobj().decompress(b"".join(chunks), (w * bpp + 1) * height)
    rows, stride, prev = [], w * bpp, bytearray(w * bpp)
    i = 0
    for _y in range(min(h, height)):
        f = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, bpp, rows


class Input:
    """Real input: mutter's RemoteDesktop on Wayland, XTEST (xdotool) on X11."""

    def __init__(self, session):
        self.s = session
        self.rd = None
        if session.kind == "wayland":
            bus = session.bus
            path = bus.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                            "org.gnome.Mutter.RemoteDesktop", "CreateSession")[0]
            self.rd = path
            self._rd("Start")
            self.pos = None

    def _rd(self, method, args=None, sig=None):
        return self.s.bus.call("org.gnome.Mutter.RemoteDesktop", self.rd,
                               "org.gnome.Mutter.RemoteDesktop.Session", method, args, sig)

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.s.env, check=True,
                       capture_output=True, timeout=10)

    def move(self, x, y):
        if self.rd is None:
            self._xdotool("mousemove", x, y)
            return
        # Relative motion only (absolute motion needs a screen-cast stream): into the
        # bottom-right corner first (the top-left one is the overview's hot corner),
        # then by steps to the point.
        self._rd("NotifyPointerMotionRelative", (4000.0, 4000.0), "(dd)")
        cx, cy = SIZE[0] - 1, SIZE[1] - 1
        dx, dy = x - cx, y - cy
        steps = 8
        for _ in range(steps):
            self._rd("NotifyPointerMotionRelative", (dx / steps, dy / steps), "(dd)")
            time.sleep(0.02)

    def click(self, x, y, count=1):
        self.move(x, y)
        time.sleep(0.2)
        for _ in range(count):
            if self.rd is None:
                self._xdotool("click", "1")
            else:
                self._rd("NotifyPointerButton", (272, True), "(ib)")
                self._rd("NotifyPointerButton", (272, False), "(ib)")
            time.sleep(0.08)

    def key(self, keysym):
        if self.rd is None:
            self._xdotool("key", {0xff1b: "Escape", 0xff0d: "Return", 0x6e: "n"}[keysym])
            return
        self._rd("NotifyKeyboardKeysym", (keysym, True), "(ub)")
        self._rd("NotifyKeyboardKeysym", (keysym, False), "(ub)")

    def close(self):
        if self.rd is not None:
            try:
                self._rd("Stop")
            except Exception:  # noqa: BLE001
                pass


class GnomeSession:
    def __init__(self, release, kind, out, portal=True):
        self.release, self.kind, self.out, self.portal = release, kind, out, portal
        self.label = {"wayland": "Wayland", "x11": "X11"}[kind] + (
            "" if portal else ", no portal at start")
        self.workdir = out / f"{kind}-{time.strftime('%H%M%S')}-{os.getpid() % 1000}"
        self.workdir.mkdir(parents=True, exist_ok=True)
        self.procs = Processes(self.workdir)
        self.program = None
        self.input = None

    # -- start
    def start(self):
        log(f"starting a GNOME {self.kind} session in {self.workdir}")
        self.system = SystemBus(self.procs, self.workdir)
        self.address = desklib.start_bus(self.procs, "session",
                                         str(self.workdir / "session_bus_socket"))
        self.bus = Bus(self.address)
        os.makedirs(RUNTIME, mode=0o700, exist_ok=True)
        for d in ("/tmp/.ICE-unix", "/tmp/.X11-unix"):
            os.makedirs(d, exist_ok=True)
            os.chmod(d, 0o1777)
        empty = self.workdir / "autostart"
        empty.mkdir(exist_ok=True)
        env = {
            "HOME": "/root", "USER": "root", "LOGNAME": "root", "SHELL": "/bin/bash",
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "zh_CN.UTF-8", "LANGUAGE": "zh_CN", "TZ": "UTC",
            "XDG_RUNTIME_DIR": RUNTIME, "DBUS_SESSION_BUS_ADDRESS": self.address,
            "DBUS_SYSTEM_BUS_ADDRESS": self.system.address,
            "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome",
            "DESKTOP_SESSION": "gnome", "XDG_SESSION_TYPE": self.kind,
            "XDG_SESSION_CLASS": "user", "XDG_MENU_PREFIX": "gnome-",
        }
        if self.kind == "x11":
            n = free_display()
            self.procs.spawn("Xvfb", ["Xvfb", f":{n}", "-screen", "0",
                                      f"{SIZE[0]}x{SIZE[1]}x24", "-nolisten", "tcp"], env)
            env["DISPLAY"] = f":{n}"
            wait_until(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"), 15, message="Xvfb")
        self.env = env
        self.gsettings(["org.gnome.shell", "enabled-extensions", f"['{EXTENSION}']"],
                       ["org.gnome.shell", "disable-user-extensions", "false"],
                       ["org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"],
                       ["org.gnome.desktop.interface", "toolkit-accessibility", "true"],
                       ["org.gnome.desktop.session", "idle-delay", "uint32 0"],
                       ["org.gnome.desktop.screensaver", "lock-enabled", "false"])
        self.monitor = Monitor(self.procs, self.address, self.workdir / "session-bus.txt")
        self.a11y = desklib.a11y_connect(self.address)
        argv = ["gnome-session", f"--session=tikmara-test-{self.kind}",
                f"--autostart={empty}", "--disable-acceleration-check"]
        if "--builtin" in subprocess.run(["gnome-session", "--help"], capture_output=True,
                                         text=True, env=env).stdout:
            argv.insert(1, "--builtin")
        self.gsm = self.procs.spawn("gnome-session", argv, env)
        wait_until(lambda: self.bus.has_owner(SHELL) or self.gsm.poll() is not None, 60,
                   interval=0.2, message="gnome-shell on the session bus")
        if self.gsm.poll() is not None:
            raise RuntimeError(f"gnome-session ended with {self.gsm.returncode}")
        self.shell_pid = self.bus.pid_of(SHELL)
        wait_until(lambda: self.bus.has_owner(WATCHER), 30, interval=0.2,
                   message="the AppIndicator extension's StatusNotifierWatcher")
        # gnome-session's running phase: the shell has told it it is up.
        wait_until(self.running_phase, 30, interval=0.2, message="the session's running phase")
        if self.kind == "wayland":
            wait_until(lambda: os.path.exists(f"{RUNTIME}/wayland-0"), 10, message="wayland-0")
        # As any program using the portal would have started it first (the usual case);
        # or not yet, as right after the login.
        if self.portal:
            self.bus.start("org.freedesktop.portal.Desktop", timeout=30)
            wait_until(lambda: self.bus.has_owner("org.freedesktop.portal.Desktop"), 30)
        self.input = Input(self)
        self.leave_overview()

    def gsettings(self, *settings):
        for s in settings:
            subprocess.run(["gsettings", "set", *s], env=self.env, check=True,
                           capture_output=True, timeout=20)

    def running_phase(self):
        try:
            return self.bus.get(*GSM[:2], "org.gnome.SessionManager", "SessionIsActive") \
                is not None and self.bus.call(*GSM, "IsSessionRunning")[0]
        except Exception:  # noqa: BLE001 - 43 has no IsSessionRunning
            return self.bus.has_owner(SHELL)

    def leave_overview(self):
        """GNOME 44 and later open the overview once the shell has started; a user leaves
        it with Esc. Waited for, as it opens a moment after the shell is on the bus."""
        def active():
            return self.bus.get(SHELL, "/org/gnome/Shell", SHELL, "OverviewActive")
        if int(shell_version().split(".")[0]) >= 44:
            try:
                wait_until(active, 10, interval=0.2, message="the overview at start")
            except WaitTimeout:
                log("no overview at start")
        for _ in range(5):
            if not active():
                return
            self.input.key(0xff1b)
            try:
                wait_until(lambda: not active(), 2)
                return
            except WaitTimeout:
                pass
        log("the overview stayed open")

    def alive(self):
        return self.gsm.poll() is None and self.bus.has_owner(SHELL)

    # -- the program
    def program_env(self):
        env = environ_of(self.shell_pid)
        if self.kind == "wayland":
            env["WAYLAND_DISPLAY"] = "wayland-0"
        # The shell's own session id, which it drops once registered: not for programs.
        env.pop("DESKTOP_AUTOSTART_ID", None)
        return env

    def launch(self):
        env = self.program_env()
        self.sm = env.get("SESSION_MANAGER", "")
        self.launched_at = time.time()
        self.program = Program(self.procs, env, self.workdir)
        try:
            self.app, self.frame = desklib.program_root(self.a11y, self.program.pid)
        except WaitTimeout:
            log("its stderr: " + self.program.stderr_tail(10))
            self.screenshot("failed-start.png")
            raise
        wait_until(lambda: self.frame.showing(), 10, message="the main window shown")
        self.watch = desklib.Watch(self.app)
        self.unique = wait_until(lambda: [n for n in self.bus.names_of_pid(self.program.pid)
                                          if n.startswith(":")], 10,
                                 message="the program on the session bus")
        log(f"program {self.program.pid} on the bus as {self.unique}; SESSION_MANAGER "
            f"{'set' if self.sm else 'unset'}")
        self.system_buses = {name: environ_of(pid).get("DBUS_SYSTEM_BUS_ADDRESS")
                             for name, pid in (("gnome-session", self.gsm.pid),
                                               ("gnome-shell", self.shell_pid),
                                               ("program", self.program.pid))}

    def tray_items(self):
        """The watcher's items that belong to the program (name@path or name/path)."""
        try:
            items = self.bus.get(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                 "RegisteredStatusNotifierItems")
        except Exception:  # noqa: BLE001
            return []
        mine = []
        for i in items:
            name = re.split(r"[@/]", i, 1)[0]
            try:
                if self.bus.pid_of(name) == self.program.pid:
                    mine.append(i)
            except Exception:  # noqa: BLE001
                continue
        return mine

    def hide(self):
        """隐藏程序, then where the icon came: the part of the top bar's right half that
        changed (the clock in the middle changes by itself)."""
        before = self.screenshot(f"bar-{self.kind}.png")
        item = self.app.find(role="menu item", name="隐藏程序(H)", timeout=5)
        acts = item.actions()
        item.press_without_reply(acts[0])
        wait_until(lambda: not self.frame.showing(), 5, message="the window hidden")
        self.tray_icon = None
        if before is None:
            return
        try:
            self.tray_icon = wait_until(lambda: self.bar_change(before), 5, interval=0.3,
                                        message="the icon in the top bar")
        except WaitTimeout:
            pass
        log(f"hidden; icon at {self.tray_icon}; items {self.tray_items()}")

    def bar_change(self, before):
        after = self.screenshot(f"bar-{self.kind}-icon.png")
        if after is None:
            return None
        w, bpp, a = top_bar(after)
        _, _, b = top_bar(before)
        px = lambda rows, x, y: rows[y][x * bpp:x * bpp + 3]  # noqa: E731
        cols = [x for x in range(w // 2 + 100, w)
                if any(px(a, x, y) != px(b, x, y) for y in range(len(a)))]
        if not cols:
            return None
        ys = [y for y in range(len(a)) if any(px(a, x, y) != px(b, x, y) for x in cols)]
        return (min(cols) + max(cols)) // 2, (min(ys) + max(ys)) // 2

    def shown(self):
        try:
            return self.frame.showing()
        except Exception:  # noqa: BLE001
            return False

    def screenshot(self, name, window=False):
        """The shell's own screenshot, asked under a name its screenshot service trusts."""
        path = str(self.out / name)
        bus = Bus(self.address)
        try:
            bus.request_name("org.gnome.Screenshot")
            if window:
                ok = bus.call(SHELL, "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                              "ScreenshotWindow", (True, False, False, path), "(bbbs)")[0]
            else:
                ok = bus.call(SHELL, "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                              "Screenshot", (False, False, path), "(bbs)")[0]
        except Exception as exc:  # noqa: BLE001
            log(f"screenshot {name}: {exc}")
            return None
        finally:
            bus.close()
        return path if ok else None

    def shell_app(self):
        return self.a11y.app(self.shell_pid, timeout=10)

    # -- what the program did on the bus
    def route(self, since):
        """What the program answered the session's end with, from the bus recording and
        gnome-session's client list."""
        got = []
        me = self.names()
        sent = [m for m in self.monitor.messages(since) if m.sender in me]
        if any(m.member == "QueryEndResponse" for m in sent):
            got.append("portal")
        if any(m.member == "EndSessionResponse" for m in sent):
            got.append("GSM D-Bus")
        if any(m.member == "Inhibit" and m.iface == "org.gnome.SessionManager" for m in sent):
            got.append("GSM inhibit")
        if self.xsmp_client():
            got.append("XSMP")
        out = "+".join(got) or "none"
        if any(m.kind == "error" and "Application ID not specified" in m.body
               for m in self.monitor.messages(since)):
            # xdg-desktop-portal knows a host program's id only from its systemd unit.
            out += " (GNOME refused the portal's inhibitor: no app id)"
        return out

    def xsmp_client(self):
        """gnome-session took an XSMP client from the program: a client added after the
        program started that is not its D-Bus one (an XSMP client of Qt's gives
        gnome-session no process id, so the order is what tells)."""
        added = [m for m in self.monitor.find(since=self.launched_at, member="ClientAdded")
                 if m.iface == "org.gnome.SessionManager"]
        msgs = self.monitor.messages(self.launched_at)
        replies = {(m.dest, m.reply_serial) for m in msgs if m.kind == "method return"}
        # Every D-Bus client gnome-session took meanwhile (a portal backend started late
        # registers too); what is left over is XSMP, and nothing else here speaks it.
        dbus_clients = sum(1 for m in msgs if m.member == "RegisterClient"
                           and (m.sender, m.serial) in replies)
        return len(added) > dbus_clients

    def names(self):
        """Every unique name the program has had on the session bus."""
        if self.program.running():
            try:
                self.unique = sorted(set(self.unique) | {
                    n for n in self.bus.names_of_pid(self.program.pid) if n.startswith(":")})
            except Exception:  # noqa: BLE001
                pass
        return set(self.unique)

    def dialog_opened(self, since):
        return any(m.member == "Open" and m.iface == DIALOG_IFACE
                   for m in self.monitor.messages(since))

    def gnome_dialog_showing(self):
        """GNOME's logout dialog is on the screen: its 取消 shows in the shell's tree."""
        try:
            return any(b.showing() for b in self.shell_app().find_all(role="push button",
                                                                      name="取消"))
        except Exception:  # noqa: BLE001
            return False

    def close_gnome_dialog(self):
        """Real input on GNOME's 取消 until its dialog has gone; returns how, or None."""
        for _ in range(3):
            how = self.press_gnome_cancel()
            try:
                wait_until(lambda: not self.gnome_dialog_showing(), 3)
                return how
            except WaitTimeout:
                pass
        return None

    def press_gnome_cancel(self):
        """GNOME's dialog's 取消 with real input: a click on it where the shell's AT-SPI
        places it, else its key (Esc). Returns what was done."""
        try:
            buttons = [b for b in self.shell_app().find_all(role="push button", name="取消")
                       if b.showing()]
        except Exception:  # noqa: BLE001
            buttons = []
        if buttons:
            r = buttons[0].extents()
            self.input.click(r.x + r.width // 2, r.y + r.height // 2)
            return "a click on GNOME's 取消"
        self.input.key(0xff1b)
        return "Esc (GNOME's 取消)"

    def wait_dialog(self, since, timeout=2):
        """GNOME's logout dialog, which comes once an inhibitor holds the logout up."""
        try:
            return wait_until(lambda: self.dialog_opened(since), timeout, interval=0.1)
        except WaitTimeout:
            return False

    def cancelled(self, since):
        return any(m.member == "CancelEndSession" for m in self.monitor.messages(since))

    # -- end
    def logout(self):
        """org.gnome.SessionManager.Logout(1): no confirmation of its own, as from a menu
        whose confirmation was already given."""
        try:
            self.bus.call(*GSM, "Logout", (1,), "(u)", timeout=10000)
        except Exception as exc:  # noqa: BLE001
            log(f"Logout: {exc}")

    def stop(self):
        if self.input:
            self.input.close()
        try:
            self.a11y.close()
        except Exception:  # noqa: BLE001
            pass
        self.procs.end_all()
        if self.program is not None and self.program.running():
            self.program.proc.kill()
        for p in (f"{RUNTIME}/wayland-0", f"{RUNTIME}/wayland-0.lock"):
            if os.path.exists(p):
                os.unlink(p)


class Runner:
    def __init__(self, release, out):
        self.release, self.out = release, out
        self.version = shell_version()
        self.desktop = f"GNOME {self.version.split('.')[0]}"
        self.shot_taken = False
        self.skip_notice = False
        self.sessions = []

    def r(self, s, mode, case, seen, result):
        row(self.desktop, s.label, mode, case, seen, result)

    def fresh(self, kind, mode, portal=True):
        s = GnomeSession(self.release, kind, self.out, portal)
        self.sessions.append(s)
        try:
            s.start()
            s.launch()
            if mode == "hidden":
                s.hide()
        except Exception:
            s.stop()
            raise
        return s

    def run(self, kinds, modes):
        for kind in kinds:
            write_session_files(kind)
        for kind in kinds:
            for mode in modes:
                self.cell(kind, mode)
        if "wayland" in kinds and "shown" in modes:
            self.cell("wayland", "shown", portal=False)
        self.safety()

    def safety(self):
        """Where every session's system bus was: the private one with the logind mock."""
        bad, seen = [], 0
        for s in self.sessions:
            buses = getattr(s, "system_buses", None)
            if buses is None:
                continue
            seen += 1
            bad += [f"{name}: {addr}" for name, addr in buses.items()
                    if addr != s.system.address]
        host = desklib.host_system_bus_reachable()
        row(self.desktop, "all", "-", "safety: system bus",
            f"gnome-session, gnome-shell, program on the private bus with the logind mock in "
            f"{seen} sessions; no machine system bus socket in the root",
            "PASS" if seen and not bad and not host else f"FAIL: {bad or host}")

    def cell(self, kind, mode, portal=True):
        label = {"wayland": "Wayland", "x11": "X11"}[kind] + ("" if portal else
                                                              ", no portal at start")
        try:
            s = self.fresh(kind, mode, portal)
        except Exception as exc:  # noqa: BLE001
            log(f"{kind} {mode}: the session did not start: {exc!r}")
            for case in ("logout 否", "logout 是"):
                row(self.desktop, label, mode, case, "session did not start",
                    f"FAIL: {str(exc)[:120]}")
            return
        try:
            if kind == "wayland" and mode == "shown" and not self.shot_taken:
                self.main_window_shot(s)
            cases = [self.tray_case] if mode == "hidden" else \
                [self.notice_case] if not self.skip_notice and portal else []
            cases.append(self.logout_no)
            if mode == "shown":
                cases.append(self.logout_by_keys)
            if mode == "shown" and kind == "wayland" and portal:
                cases.append(self.logout_left_alone)
            cases.append(self.logout_yes)
            for case in cases:
                try:
                    s = case(s, kind, mode) or s
                except Exception as exc:  # noqa: BLE001 - one case's fault, the next goes on
                    log(f"{case.__name__}: {exc!r}")
                    self.r(s, mode, case.__name__, "the case broke off",
                           f"FAIL: {str(exc)[:120]}")
                    s = self.ensure(s, kind, mode)
        finally:
            s.stop()

    def ensure(self, s, kind, mode):
        if s.alive() and s.program and s.program.running():
            return s
        s.stop()
        return self.fresh(kind, mode, s.portal)

    def main_window_shot(self, s):
        name = f"main-window-{self.desktop.replace(' ', '')}-{s.kind}.png"
        time.sleep(1)  # noqa: the first frame drawn; nothing to wait on over AT-SPI
        path = s.screenshot(name, window=True)
        s.screenshot(f"screen-{self.desktop.replace(' ', '')}-{s.kind}.png")
        log(f"main window screenshot: {path}")
        self.shot_taken = True

    # -- the notification area
    def tray_case(self, s, kind, mode):
        case = "notification-area icon"
        mine = s.tray_items()
        icon = s.tray_icon
        seen = f"item {'registered' if mine else 'not registered'}"
        if icon is None:
            self.r(s, mode, case, seen + "; no icon in the top bar",
                   "FAIL: no icon in the top bar")
            return s
        x, y = icon
        # The extension opens the menu on one click and activates on a double click.
        s.input.click(x, y, count=2)
        try:
            wait_until(s.shown, 5, message="the window back")
            restored = True
        except WaitTimeout:
            restored = False
        s.screenshot(f"tray-click-{self.desktop.replace(' ', '')}-{s.kind}.png")
        self.r(s, mode, case,
               f"{seen}; icon at {x},{y}; real double click "
               f"{'restores the window' if restored else 'does nothing'}",
               "PASS" if mine and restored else "FAIL: " + ("not restored" if mine else
                                                             "not registered"))
        if restored:
            s.hide()
        else:
            s.input.key(0xff1b)  # a menu the click may have opened
        return s

    # -- the notice before a shutdown
    def notice_case(self, s, kind, mode):
        case = "shutdown notice"
        try:
            group = s.app.find(role="panel", name="定时关机", timeout=10)
            fields = sorted(group.find_all(role="text"), key=lambda a: a.extents().x)
            button = group.find(role="push button")
            target_at = int(time.time()) + NOTICE_LEAD
            t = time.gmtime(target_at)
            for field, value in zip(fields, (t.tm_hour, t.tm_min, t.tm_sec)):
                field.set_text(str(value))
            button.press_without_reply()
            wait_until(lambda: button.name() == ARMED, 5, message="armed")
            armed_at = time.time()
            log(f"armed for {time.strftime('%H:%M:%S', t)}; logind calls "
                f"{[c[0] for c in s.system.logind_calls()]}")
            notify = wait_until(lambda: s.monitor.find(since=armed_at, member="Notify"),
                                NOTICE_LEAD, interval=0.5, message="the notice")
            seen_at = notify[0].time
            early = target_at - seen_at
            shell = s.shell_app()
            action = wait_until(lambda: [b for b in shell.find_all(role="push button",
                                                                   name=ARMED)
                                         if b.showing()], 10,
                                message="the notice's 取消定时关机 button in the shell")[0]
            s.screenshot(f"notice-{self.desktop.replace(' ', '')}-{s.kind}.png")
            r = action.extents()
            how = "pointer"
            s.input.click(r.x + r.width // 2, r.y + r.height // 2)
            try:
                wait_until(lambda: button.name() == IDLE, 5)
            except WaitTimeout:
                how = "AT-SPI"
                action.do_action(action.actions()[0])
                wait_until(lambda: button.name() == IDLE, 5, message="cancelled by the action")
            wait_until(lambda: time.time() > target_at + 2, NOTICE_LEAD, interval=0.5)
            offs = [c for c in s.system.logind_calls() if c[0] in ("PowerOff", "Reboot")]
            asked = [m for m in s.monitor.messages(armed_at)
                     if m.sender in s.names() and m.member in ("Shutdown", "PowerOff")]
            ok = not offs and not asked and s.program.running()
            self.r(s, mode, case,
                   f"notice at T-{early:.0f}s; {how} on 取消定时关机 cancels; no power-off",
                   "PASS" if ok and 58 <= early <= 62 else
                   f"FAIL: power-off {offs or asked}, T-{early:.0f}s")
        except Exception as exc:  # noqa: BLE001
            log(f"notice: {exc!r}")
            self.r(s, mode, case, "", f"FAIL: {str(exc)[:140]}")
            # Disarmed by its own button, so the logouts that follow start from a session
            # that is not shutting down.
            try:
                if button.name() == ARMED:
                    button.press_without_reply()
            except Exception:  # noqa: BLE001
                pass
        return self.ensure(s, kind, mode)

    # -- logout
    def ask(self, s, since, timeout=15):
        """After a logout: the question, or the program gone, or nothing in time."""
        def seen():
            if not s.program.running():
                return "exited"
            return "asked" if s.watch.poll() else None
        try:
            return wait_until(seen, timeout, interval=0.1)
        except WaitTimeout:
            return "nothing"

    def begin_logout(self, s, mode, case):
        """Logs out and waits for the question: (since, questions before) once asked; None,
        with the case's failing row written, when nothing asked."""
        since = time.time()
        before = s.watch.seen
        s.logout()
        what = self.ask(s, since)
        if what == "asked":
            return since, before
        route = s.route(since)
        self.r(s, mode, case, f"{route}; no question; exit {s.program.status()}"
               f" ({s.program.why()})" if what == "exited" else
               f"{route}; no question in 15 s", "FAIL: not asked")
        return None

    def logout_no(self, s, kind, mode):
        case = "logout 否"
        asked = self.begin_logout(s, mode, case)
        if not asked:
            return self.ensure(s, kind, mode)
        since, before = asked
        dialog = s.wait_dialog(since)
        s.screenshot(f"logout-{self.desktop.replace(' ', '')}-{kind}-{mode}.png")
        box = s.watch.open[0]
        desklib.press(box, tikmara_ui.NO)
        wait_until(lambda: not desklib.confirm_boxes(s.app) or not s.program.running(), 5)
        # GNOME's own dialog waits for the user (60 s); 取消 there ends the logout.
        cancelled_by = "program"
        try:
            wait_until(lambda: s.cancelled(since) or not s.program.running(), 3)
        except WaitTimeout:
            cancelled_by = "nobody"
            for _ in range(3 if s.dialog_opened(since) else 0):
                how = s.press_gnome_cancel()
                try:
                    wait_until(lambda: s.cancelled(since) or not s.program.running(), 3)
                    cancelled_by = how
                    break
                except WaitTimeout:
                    pass
        # Cancelled by the program (XSMP), GNOME may keep its dialog open as a plain logout
        # with its own 60 s: the user's 取消 (Esc) closes it.
        stays = ""
        if s.cancelled(since) and s.gnome_dialog_showing():
            how = s.close_gnome_dialog()
            stays = ("; then GNOME's dialog stays as a plain 60 s logout, "
                     + (f"closed by {how}" if how else "which 取消 does not close"))
        running_after = s.program.running()
        # A second question or a late exit would show within this.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and s.program.running():
            s.watch.poll()
            time.sleep(0.1)
        questions = s.watch.seen - before
        route = s.route(since)
        alive = s.program.running()
        seen = (f"{route}; asked{' once' if questions == 1 else f' {questions}x'}"
                f"{'; GNOME dialog above' if dialog else ''}; logout cancelled by "
                f"{cancelled_by}{stays}; "
                f"{'still runs' if alive else f'exit {s.program.status()}'}")
        ok = alive and running_after and questions == 1 and s.cancelled(since)
        self.r(s, mode, case, seen, "PASS" if ok else
               "FAIL: " + ("exited" if not alive else "asked twice" if questions > 1 else
                           "logout not cancelled"))
        return self.ensure(s, kind, mode)

    def logout_by_keys(self, s, kind, mode):
        """As a user does it with real input: GNOME's dialog covers the box, so first its
        取消 (Esc), then the box's 否: a click on X11, where the box's place on the screen is
        known; its key N on Wayland, where it is not (and the box has the focus)."""
        case = "logout: GNOME 取消, then 否 (real input)"
        asked = self.begin_logout(s, mode, case)
        if not asked:
            return self.ensure(s, kind, mode)
        since, before = asked
        # Over XSMP the dialog comes once the program has asked to interact: later.
        try:
            dialog = wait_until(lambda: s.dialog_opened(since) or s.gnome_dialog_showing(), 5,
                                interval=0.2)
        except WaitTimeout:
            dialog = False
        if dialog:
            s.close_gnome_dialog()
            try:
                wait_until(lambda: s.cancelled(since), 3)
            except WaitTimeout:
                pass
        how = "N"
        if s.kind == "x11":
            how = "a click on 否"
            r = s.watch.open[0].find(role="push button", name_re=tikmara_ui.NO).extents()
            s.input.click(r.x + r.width // 2, r.y + r.height // 2)
        else:
            # The key goes where the focus is: the box, once the shell has given it back.
            box = s.watch.open[0]
            try:
                wait_until(lambda: "active" in box.states(), 3, interval=0.1)
            except WaitTimeout:
                how = "N (the box not active)"
            s.input.key(0x6e)
        try:
            wait_until(lambda: not desklib.confirm_boxes(s.app), 3)
            answered = True
        except WaitTimeout:
            answered = False
        s.watch.poll()
        questions = s.watch.seen - before
        ok = answered and s.program.running() and questions == 1 and s.cancelled(since)
        self.r(s, mode, case,
               f"{'GNOME dialog, its 取消 cancels the logout; ' if dialog else 'no GNOME dialog; '}"
               f"{how} {'answers the box' if answered else 'leaves the box open'}; "
               f"{'still runs' if s.program.running() else f'exit {s.program.status()}'}",
               "PASS" if ok else "FAIL: " + ("box not answered" if not answered else
                                             "exited" if not s.program.running() else
                                             "logout not cancelled"))
        if not answered:
            # Answered over AT-SPI, so the next logout starts with no box open.
            try:
                desklib.press(s.watch.open[0], tikmara_ui.NO)
                wait_until(lambda: not desklib.confirm_boxes(s.app), 5)
            except Exception:  # noqa: BLE001
                pass
        return self.ensure(s, kind, mode)

    def logout_left_alone(self, s, kind, mode):
        """否, and GNOME's dialog left to its own 60 s: what GNOME then does."""
        case = "logout 否, GNOME's dialog left alone"
        asked = self.begin_logout(s, mode, case)
        if not asked:
            return self.ensure(s, kind, mode)
        since, before = asked
        dialog = s.wait_dialog(since)
        desklib.press(s.watch.open[0], tikmara_ui.NO)
        try:
            wait_until(lambda: not s.program.running() or s.gsm.poll() is not None, 75,
                       interval=0.5)
        except WaitTimeout:
            pass
        took = time.time() - since
        confirmed = bool(s.monitor.find(since=since, member="ConfirmedLogout"))
        s.watch.poll()
        questions = s.watch.seen - before
        status = s.program.status()
        seen = (f"{'GNOME dialog; ' if dialog else ''}"
                f"{'GNOME confirms the logout itself' if confirmed else 'no ConfirmedLogout'}"
                f" after {took:.0f} s; asked {questions}x; "
                + ("still runs" if status is None else "exit 0" if status == 0 else
                   f"exit {status} ({s.program.why()})"))
        # GNOME ends the session a moment after the last answer, so whether the program has
        # quit by then is a race (0, or 1 when the compositor went first); a signal is not.
        self.r(s, mode, case, seen, "PASS" if questions == 1 and (status or 0) < 128 else
               f"FAIL: {'asked again' if questions > 1 else f'exit {status}'}")
        return self.ensure(s, kind, mode)

    def logout_yes(self, s, kind, mode):
        case = "logout 是"
        asked = self.begin_logout(s, mode, case)
        if not asked:
            return
        since, before = asked
        dialog = s.wait_dialog(since)
        box = s.watch.open[0]
        desklib.press(box, tikmara_ui.YES)
        try:
            wait_until(lambda: not s.program.running(), 10, interval=0.1)
        except WaitTimeout:
            pass
        status = s.program.status()
        s.watch.poll()
        questions = s.watch.seen - before
        route = s.route(since)
        try:
            wait_until(lambda: s.gsm.poll() is not None, 15, interval=0.2)
            ended = "session ended"
        except WaitTimeout:
            ended = "session still up"
            if dialog:
                ended += " (GNOME's dialog open)"
        seen = (f"{route}; asked{' once' if questions == 1 else f' {questions}x'}"
                f"{'; GNOME dialog above' if dialog else ''}; exit {status}; {ended}")
        self.r(s, mode, case, seen, "PASS" if status == 0 and questions == 1 else
               f"FAIL: exit {status}" if status != 0 else "FAIL: asked twice")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("release")
    ap.add_argument("out")
    ap.add_argument("--only", choices=("wayland", "x11"))
    ap.add_argument("--mode", choices=("shown", "hidden"))
    ap.add_argument("--skip-notice", action="store_true", help="leave out the shutdown notice")
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    host_bus = desklib.host_system_bus_reachable()
    if host_bus:
        sys.exit(f"gnome-run: a system bus socket is at {host_bus}: refusing to run")
    desklib.ensure_locale("zh_CN.UTF-8")
    runner = Runner(args.release, out)
    runner.skip_notice = args.skip_notice
    log(f"GNOME Shell {runner.version} on {args.release}")
    kinds = [args.only] if args.only else ["wayland", "x11"]
    modes = [args.mode] if args.mode else ["shown", "hidden"]
    runner.run(kinds, modes)


if __name__ == "__main__":
    main()
