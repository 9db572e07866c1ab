#!/usr/bin/env python3
"""Runs the installed program in real KDE Plasma sessions and prints one ROW line per case.

Called by plasma.sh inside a throwaway root. Each session gets its own Xvfb, its own
session bus (dbus-run-session) and a private "system" bus that carries only a
python-dbusmock logind, so nothing here can reach the machine's own buses.

Wayland: kwin_wayland draws into a window on the Xvfb (its X11 windowed backend), so
screenshots of the Xvfb show the session and xdotool's clicks reach kwin as real input.
X11: startplasma-x11 on the Xvfb itself.

Rows go to standard output, everything else to standard error.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import desklib
from desklib import (Monitor, Processes, SystemBus, WaitTimeout, a11y_connect,
                     ensure_locale, press, program_root, wait_until)
from tikmara_ui import NO, YES

MARKER = "TIKMARA_PLASMA_SUITE"
SCREEN = (1600, 1000)  # the Xvfb's; kwin_wayland's window on it is smaller


def log(*args):
    desklib.log("plasma:", *args)


def plasma_version():
    """(major, minor) of the installed Plasma, from its package (plasmashell --version
    needs a display, and crashes without one on 6.3)."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "plasma-workspace"],
                         capture_output=True, text=True).stdout
    m = re.search(r"(?:\d+:)?(\d+)\.(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else (0, 0)


def free_display(start=160, end=260):
    """A display number no X server uses, in the root or (abstract sockets are shared
    with the machine) outside it."""
    used = set()
    try:
        for line in Path("/proc/net/unix").read_text().splitlines():
            m = re.search(r"/tmp/\.X11-unix/X(\d+)", line)
            if m:
                used.add(int(m.group(1)))
    except OSError:
        pass
    for n in range(start, end):
        if n not in used and not Path(f"/tmp/.X{n}-lock").exists():
            return n
    raise RuntimeError("no free display number")


def environ_of(pid):
    try:
        raw = Path(f"/proc/{pid}/environ").read_bytes()
    except OSError:
        return {}
    env = {}
    for item in raw.split(b"\0"):
        if b"=" in item:
            k, v = item.split(b"=", 1)
            env[k.decode(errors="replace")] = v.decode(errors="replace")
    return env


def pids_with_marker(value):
    out = []
    for p in Path("/proc").iterdir():
        if not p.name.isdigit():
            continue
        if environ_of(p.name).get(MARKER) == value:
            out.append(int(p.name))
    return out


def pid_of(name, marker):
    """Pid of a process of this session whose command is name."""
    for pid in pids_with_marker(marker):
        try:
            comm = Path(f"/proc/{pid}/comm").read_text().strip()
            exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        except OSError:
            continue
        if name in (comm, exe):
            return pid
    return None


class Bus(desklib.Bus):
    def send(self, name, path, iface, method, args=None, signature=None):
        """A call sent and not waited for (a logout's reply may come only when it is
        over); auto-start allowed: Plasma 6 starts org.kde.Shutdown on demand."""
        Gio, GLib = desklib.gio()
        msg = Gio.DBusMessage.new_method_call(name, path, iface, method)
        if signature:
            msg.set_body(GLib.Variant(signature, args))
        msg.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        self.conn.send_message(msg, Gio.DBusSendMessageFlags.NONE)
        self.conn.flush_sync(None)


class Session:
    """One Plasma session (kind "wayland" or "x11") on its own Xvfb and buses."""

    def __init__(self, kind, version, work):
        self.kind, self.version = kind, version
        # The session's files (its HOME among them) stay in the root; its logs are
        # copied to the output folder when it ends.
        self.out = Path(work)
        self.work = Path(tempfile.mkdtemp(prefix=f"plasma-{kind}-"))
        self.marker = self.work.name
        self.procs = Processes(self.work)
        self.bus = None
        self.a11y = None
        self.display = None
        self.monitor = None

    # -- start and stop
    def base_env(self):
        env = {
            "HOME": str(self.work / "home"), "USER": "root", "LOGNAME": "root",
            "SHELL": "/bin/bash", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "zh_CN.UTF-8", "LANGUAGE": "zh_CN",
            "XDG_RUNTIME_DIR": str(self.work / "runtime"),
            MARKER: self.marker,
        }
        return env

    def start(self):
        (self.work / "home").mkdir()
        (self.work / "runtime").mkdir(mode=0o700)
        env = self.base_env()
        # The private system bus, with logind's mock on it.
        self.system = SystemBus(self.procs, self.work)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system.address

        # Another suite on the machine may take the same free number at the same moment:
        # then this Xvfb ends at once, and the next free number is tried.
        for attempt in range(5):
            n = free_display(160 + 7 * attempt)
            xvfb = self.procs.spawn(f"xvfb-{n}", ["Xvfb", f":{n}", "-screen", "0",
                                                  "%dx%dx24" % SCREEN, "-nolisten", "tcp",
                                                  "-noreset"], env)
            if wait_until(lambda: xvfb.poll() is not None
                          or Path(f"/tmp/.X11-unix/X{n}").exists(), 15, message="Xvfb") \
                    and xvfb.poll() is None:
                break
        else:
            raise RuntimeError("no Xvfb could start")
        self.display = f":{n}"
        env["DISPLAY"] = self.display
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True)
                   .returncode == 0, 15, message="Xvfb to answer")

        addr_file = self.work / "session-bus"
        # Accessibility is on from the start of the session, as a screen reader's user
        # has it, so that plasmashell's own tree can be read too.
        a11y_on = ("from gi.repository import Gio, GLib; "
                   "b = Gio.bus_get_sync(Gio.BusType.SESSION); "
                   "b.call_sync('org.a11y.Bus', '/org/a11y/bus', "
                   "'org.freedesktop.DBus.Properties', 'Set', GLib.Variant('(ssv)', "
                   "('org.a11y.Status', 'IsEnabled', GLib.Variant('b', True))), "
                   "None, 0, 10000, None)")
        start = "startplasma-wayland" if self.kind == "wayland" else "startplasma-x11"
        script = (f'echo "$DBUS_SESSION_BUS_ADDRESS" > {addr_file}.tmp && '
                  f'mv {addr_file}.tmp {addr_file} && '
                  f'python3 -c "{a11y_on}" && exec {start}')
        self.session_proc = self.procs.spawn("plasma", ["dbus-run-session", "--", "sh", "-c",
                                                        script], env)
        wait_until(lambda: addr_file.exists(), 15, message="the session bus")
        self.session_bus = addr_file.read_text().strip()
        self.bus = Bus(self.session_bus)
        # Every call on the session bus: what the desktop and the program did.
        self.monitor = Monitor(self.procs, self.session_bus, self.work / "session-bus.log")
        t0 = time.monotonic()
        wait_until(lambda: self._session_running()
                   and self.bus.has_owner("org.kde.StatusNotifierWatcher")
                   and self.bus.has_owner("org.kde.plasmashell")
                   and self.bus.has_owner("org.kde.ksmserver"), 90,
                   message="plasmashell, its notification area and the session manager")
        # The panel and its tray are loaded a little after plasmashell takes its name.
        wait_until(lambda: self.bus.has_owner("org.freedesktop.Notifications"), 60,
                   message="the notification service")
        # The splash screen lies over everything until the start-up is over.
        wait_until(lambda: pid_of("ksplashqml", self.marker) is None, 60,
                   message="the splash screen to go")
        self.started_in = time.monotonic() - t0
        log(f"{self.kind} session up in {self.started_in:.1f} s on {self.display}")
        self.a11y = a11y_connect(self.session_bus)
        # Which system bus the desktop's own processes were given: the private one only.
        self.system_buses = {}
        for name in ("kwin_wayland", "kwin_x11", "ksmserver", "plasmashell"):
            pid = pid_of(name, self.marker)
            if pid is not None:
                self.system_buses[name] = environ_of(pid).get("DBUS_SYSTEM_BUS_ADDRESS")
        return self

    def _session_running(self):
        if self.session_proc.poll() is not None:
            try:
                tail = (self.work / "plasma.log").read_text(errors="replace").strip()
            except OSError:
                tail = ""
            raise RuntimeError(f"the session ended at its start: {tail.splitlines()[-1:]}")
        return True

    def stop(self):
        for c in (self.a11y, self.bus):
            if c is not None:
                c.close()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = [p for p in pids_with_marker(self.marker) if p != os.getpid()]
            if not pids:
                break
            for p in pids:
                try:
                    os.kill(p, sig)
                except OSError:
                    pass
            try:
                wait_until(lambda: not [p for p in pids_with_marker(self.marker)
                                        if p != os.getpid()], 5)
            except WaitTimeout:
                pass
        self.procs.end_all()
        keep = self.out / self.work.name
        keep.mkdir(parents=True, exist_ok=True)
        for f in [*self.work.glob("*.log"), *self.work.glob("*.stderr")]:
            shutil.copy(f, keep / f.name)
        shutil.rmtree(self.work, ignore_errors=True)
        n = self.display[1:] if self.display else None
        if n:
            for f in (f"/tmp/.X{n}-lock", f"/tmp/.X11-unix/X{n}"):
                try:
                    os.unlink(f)
                except OSError:
                    pass

    # -- what the session shows
    def alive(self):
        return self.session_proc.poll() is None and pid_of("plasmashell", self.marker) is not None

    def desktop_env(self):
        """The environment a program started from the desktop gets: plasmashell's."""
        pid = pid_of("plasmashell", self.marker)
        env = environ_of(pid)
        if not env:
            raise RuntimeError("plasmashell's environment cannot be read")
        env[MARKER] = self.marker
        if env.get("DBUS_SYSTEM_BUS_ADDRESS") != self.system.address:
            raise RuntimeError("the desktop's system bus is not the private one")
        return env

    def monitored(self):
        try:
            return self.monitor.path.read_text(errors="replace")
        except OSError:
            return ""

    def notices(self, since=0.0):
        """(time, summary, body) of each Notify call seen since the given time."""
        out = []
        for m in self.monitor.find(since, kind="method call", member="Notify"):
            # A string may run over several lines; it ends with a quote at a line's end.
            strings = re.findall(r'^\s*string "(.*?)"$', m.body, re.M | re.S)
            # app_name, app_icon, summary, body, then actions and hints
            if len(strings) >= 4:
                out.append((m.time, strings[2], strings[3]))
        return out

    def notifications(self):
        """(summary, body) of each Notify call seen so far."""
        return [(summary, body) for _, summary, body in self.notices()]

    def logout(self):
        if self.version < (6, 0):
            self.bus.send("org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface",
                          "logout", (0, 0, 0), "(iii)")
        else:
            self.bus.send("org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout")

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       env={**self.base_env(), "DISPLAY": self.display}, check=False,
                       capture_output=True)

    def tray_item(self, pid):
        """The StatusNotifierItem that process pid registered with the watcher."""
        try:
            items = self.bus.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                  "org.freedesktop.DBus.Properties", "Get",
                                  ("org.kde.StatusNotifierWatcher",
                                   "RegisteredStatusNotifierItems"), "(ss)")[0]
        except Exception:  # noqa: BLE001
            return None
        for item in items:
            name = item.split("/", 1)[0]
            try:
                if self.bus.pid_of(name) == pid:
                    return item
            except Exception:  # noqa: BLE001
                continue
        return None

    def plasmashell(self):
        pid = pid_of("plasmashell", self.marker)
        for app in self.a11y.apps():
            try:
                if self.a11y._pid_of(app.bus_name) == pid:
                    return app
            except Exception:  # noqa: BLE001
                continue
        return None

    def plasmashell_button(self, name):
        shell = self.plasmashell()
        if shell is None:
            return None
        hits = [a for a in shell.find_all(role="push button", name=name)
                if a.showing() and a.extents().width > 0]
        return hits[0] if hits else None

    def tray_button(self):
        """The program's icon in plasmashell's notification area (its tooltip's title)."""
        return self.plasmashell_button("Tikmara")

    def screen_rect(self):
        """(x, y, width, height) of the session's screen on the Xvfb: kwin_wayland's
        window on Wayland, the Xvfb's own root on X11 (None: not known)."""
        out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                             text=True, env={**self.base_env(), "DISPLAY": self.display}).stdout
        if self.kind != "wayland":
            return (0, 0, *SCREEN)
        # kwin's window (its title differs between releases): the largest child.
        rects = [tuple(map(int, m.groups())) for m in
                 re.finditer(r"^\s+0x[0-9a-f]+ .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out, re.M)]
        if not rects:
            return None
        w, h, x, y = max(rects, key=lambda r: r[0] * r[1])
        return x, y, w, h

    def origin(self):
        r = self.screen_rect()
        return (r[0], r[1]) if r and self.kind == "wayland" else (0, 0)

    def kwin_window(self, caption):
        """kwin's record of the program's window titled caption (its frame's place on
        the session's screen), found through kwin's own window runner."""
        try:
            matches = self.bus.call("org.kde.KWin", "/WindowsRunner", "org.kde.krunner1",
                                    "Match", (caption,), "(s)")[0]
        except Exception:  # noqa: BLE001
            return None
        for match in matches:
            uuid = match[0].split("_", 1)[-1]
            try:
                info = self.bus.call("org.kde.KWin", "/KWin", "org.kde.KWin",
                                     "getWindowInfo", (uuid,), "(s)")[0]
            except Exception:  # noqa: BLE001
                continue
            if info.get("caption") == caption and info.get("resourceName") == "tikmara":
                return info
        return None

    def client_point(self, window_accessible, accessible):
        """Where the middle of accessible lies on the Xvfb. On X11 AT-SPI says so; on
        Wayland the program knows only places within its window, which kwin places: the
        client area is the frame less its borders (equal on three sides) and title bar."""
        if self.kind != "wayland":
            return self.screen_point(accessible)
        info = self.kwin_window(window_accessible.name())
        if info is None:
            raise LookupError(f"kwin shows no window {window_accessible.name()!r}")
        client = window_accessible.extents()
        border = (info["width"] - client.width) // 2
        cx = info["x"] + border
        cy = info["y"] + info["height"] - border - client.height
        r = accessible.extents()
        ox, oy = self.origin()
        return ox + cx + r.x + r.width // 2, oy + cy + r.y + r.height // 2

    def screen_point(self, accessible):
        r = accessible.extents()
        ox, oy = self.origin()
        return ox + r.x + r.width // 2, oy + r.y + r.height // 2

    def real_click(self, x, y):
        """Pointer motion into the spot, then a click: real input through the X server
        (and from there kwin_wayland's windowed backend)."""
        self.xdotool("mousemove", x - 40, y - 40, "sleep", "0.2", "mousemove", x, y,
                     "sleep", "0.2", "click", "1")

    def settled_screenshot(self, path, timeout=15):
        """A picture of the screen once it has stopped changing (a wallpaper fading in,
        a window being drawn)."""
        last = [None]

        def same():
            self.screenshot(path)
            data = path.read_bytes() if path.exists() else None
            if data is not None and data == last[0]:
                return True
            last[0] = data
            time.sleep(0.5)
            return False
        try:
            wait_until(same, timeout)
        except WaitTimeout:
            pass

    def crop_changed(self, before, after, out):
        """The part of after that differs from before, above the panel (whose clock
        ticks): the program's window."""
        env = {**self.base_env(), "DISPLAY": self.display}
        size = subprocess.run(["identify", "-format", "%w %h", str(after)], env=env,
                              capture_output=True, text=True).stdout.split()
        if len(size) != 2:
            return
        w, h = int(size[0]), int(size[1])
        r = self.screen_rect() or (0, 0, w, h)
        # Above the bottom panel of the session's screen.
        area = f"{w}x{max(1, r[1] + r[3] - 80)}+0+0"
        box = subprocess.run(["convert", str(before), str(after), "-compose", "difference",
                              "-composite", "-crop", area, "+repage", "-threshold", "1%",
                              "-format", "%@", "info:"], env=env, capture_output=True,
                             text=True).stdout.strip()
        if re.fullmatch(r"\d+x\d+\+\d+\+\d+", box):
            subprocess.run(["convert", str(after), "-crop", box, "+repage", str(out)],
                           env=env, capture_output=True)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                              env={**self.base_env(), "DISPLAY": self.display}).stdout


def status_text(program):
    """The exit status as a shell shows it, with the signal's name."""
    code = program.status()
    if code is None:
        return "running"
    names = {139: "SIGSEGV", 134: "SIGABRT", 141: "SIGPIPE", 137: "SIGKILL", 143: "SIGTERM"}
    return f"exit {code}" + (f" ({names[code]})" if code in names and
                             program.proc.returncode < 0 else "")


class Program(desklib.Program):
    """The installed program, started as the desktop starts it: with plasmashell's
    environment (SESSION_MANAGER, WAYLAND_DISPLAY, QT_WAYLAND_RECONNECT and the rest)."""

    def __init__(self, session, name):
        self.s = session
        super().__init__(session.procs, session.desktop_env(), session.work, name)
        self.root, self.frame = program_root(session.a11y, self.pid)
        wait_until(lambda: self.shown(), 15, message="the main window to be shown")
        self.names = session.bus.names_of_pid(self.pid)
        self.watch = desklib.Watch(self.root)

    def new_logout(self):
        self.watch = desklib.Watch(self.root)

    @property
    def asked(self):
        """How many questions this logout has shown so far (polled while waiting)."""
        return self.watch.seen

    def poll(self):
        """The open questions; counts new ones."""
        return self.watch.poll()

    @staticmethod
    def buttons(box):
        try:
            return "/".join(b.name() for b in box.find_all(role="push button"))
        except Exception:  # noqa: BLE001
            return "?"

    def shown(self):
        try:
            return "showing" in self.frame.states()
        except Exception:  # noqa: BLE001 - gone with the program
            return False

    def hide(self):
        self.root.find(role="menu item", name="隐藏程序(H)", timeout=5).do_action("Press")
        wait_until(lambda: not self.shown(), 5, message="the window to go")
        return wait_until(lambda: self.s.tray_item(self.pid), 10,
                          message="the program's item at the StatusNotifierWatcher")

    def wait_box_or_end(self, timeout):
        """The close question, or None when the program ended or nothing came."""
        try:
            box = wait_until(lambda: self.poll() or (not self.running() and ["ended"]),
                             timeout, message="the close question")
        except WaitTimeout:
            return None
        return box[0] if box != ["ended"] else None

    def answer(self, box, button_re):
        """Answers the box by a real click on the button, or where its place cannot be
        found or the click does not close the box, by AT-SPI's Press. Returns how."""
        try:
            button = box.find(role="push button", name_re=button_re)
            self.s.real_click(*self.s.client_point(box, button))
            wait_until(lambda: not self.poll() or not self.running(), 5)
            return "real click"
        except Exception as e:  # noqa: BLE001 - said in the row
            how = f"AT-SPI after no real click ({type(e).__name__})"
        press(box, button_re)
        wait_until(lambda: not self.poll() or not self.running(), 5,
                   message="the box to close")
        return how



def route_seen(session, program, event):
    """Which way the question came, as far as the desktop shows it: ksmserver names an
    XSMP client that cancelled; kwin's countdown lists the windows it could not close;
    the portal's CreateMonitor shows on the bus."""
    parts = []
    if event and "取消了注销" in event:
        parts.append("XSMP (ksmserver: the client cancelled)")
    elif event and re.search(r"没有关闭|仍将", event):
        parts.append("window close (kwin's countdown)")
    text = session.monitored()
    names = program.names or []
    if any(re.search(rf"sender={re.escape(n)} .*member=CreateMonitor", text) for n in names):
        parts.append("portal CreateMonitor tried")
    return "; ".join(parts)


def logout_event(session, since):
    """What Plasma said about the logout since the given count of notifications."""
    for summary, body in session.notifications()[since:]:
        text = f"{summary} {body}"
        if re.search(r"注销|logout|log out|Logout", text):
            return re.sub(r"<[^>]+>", "", text).strip()
    return None


class Suite:
    def __init__(self, out, version, only):
        self.out, self.version = Path(out), version
        self.label = f"Plasma {version[0]}.{version[1]}"
        self.only = only
        self.sessions = 0
        self.wrong_buses = []

    def row(self, kind, state, case, seen, verdict):
        self.row_raw("Wayland" if kind == "wayland" else "X11", state, case, seen, verdict)

    def row_raw(self, session, state, case, seen, verdict):
        desklib.row(self.label, session, state, case, seen, verdict)

    def session(self, kind):
        t0 = time.monotonic()
        s = Session(kind, self.version, self.out)
        try:
            s.start()
        except Exception:
            s.stop()
            raise
        log(f"session {s.work.name} ready after {time.monotonic() - t0:.1f} s")
        self.sessions += 1
        self.wrong_buses += [f"{name}: {addr}" for name, addr in s.system_buses.items()
                             if addr != s.system.address]
        if len(s.system_buses) < 3:  # kwin (one of two), ksmserver, plasmashell
            self.wrong_buses.append(f"only {sorted(s.system_buses)} found")
        return s

    def program(self, s, state, name, picture=None):
        before = None
        if picture:
            before = s.work / "before.png"
            s.settled_screenshot(before)
        p = Program(s, name)
        if picture:
            # Until the window has been drawn: the picture changes no more.
            s.settled_screenshot(picture)
            s.crop_changed(before, picture, picture.with_name(picture.stem + "-window.png"))
        if state == "hidden":
            p.hide()
        return p

    # -- the two logouts
    def logout_no(self, s, p, kind, state):
        """Logout answered 否. Returns whether the session can take the next logout."""
        seen_before = len(s.notifications())
        p.new_logout()
        s.logout()
        box = p.wait_box_or_end(20)
        if box is None:
            self._unasked(s, p, kind, state, "logout 否")
            return False
        buttons = p.buttons(box)
        if self.version >= (6, 0) and kind == "wayland" and state == "shown":
            s.screenshot(self.out / f"box-{self.label.replace(' ', '-')}-{kind}.png")
        how = p.answer(box, NO)
        # Plasma answers a refusal with a notice: 5.27 and X11 "…取消了注销", Plasma 6 on
        # Wayland its countdown. Wait for it, or for the program or the session to end.
        try:
            event = wait_until(lambda: (p.poll() and None) or logout_event(s, seen_before)
                               or (not p.running() and "program ended")
                               or (not s.alive() and "session ended"), 20, interval=0.2)
        except WaitTimeout:
            event = "no notice from Plasma within 20 s"
        again = p.poll()
        if again:
            # A second question for the same logout: a fault; answered alike.
            p.answer(again[0], NO)
        countdown = bool(event and re.search(r"仍将|分钟|will log out|anyway", event))
        after = ""
        if countdown:
            # Plasma 6 logs out anyway after its countdown unless the user calls it off:
            # click its 取消注销 as the user would.
            try:
                button = wait_until(lambda: s.plasmashell_button("取消注销"), 10,
                                    message="the countdown's 取消注销")
                s.real_click(*s.screen_point(button))
                wait_until(lambda: not s.plasmashell_button("取消注销"), 10,
                           message="the countdown to go")
                after = "; 取消注销 clicked"
                countdown = False
            except WaitTimeout as e:
                after = f"; {e}"
        # Plasma's countdown means the answer held nothing: unless the user calls it off,
        # the session ends anyway.
        counted_down = bool(after)
        ok = p.running() and p.asked == 1 and s.alive() and not counted_down
        route = route_seen(s, p, event)
        where = ("" if state == "shown" or not p.running() else
                 ", window shown" if p.shown() else ", still hidden")
        what = (f"asked {p.asked}x [{buttons}]; 否 ({how}) → {status_text(p)}{where}; "
                f"Plasma: {event}{after}" + (f"; route: {route}" if route else ""))
        verdict = "PASS" if ok else "FAIL: " + ("asked twice" if p.asked > 1 else
                                              "program not running" if not p.running()
                                              else "session ended" if not s.alive()
                                              else "the logout went on (Plasma's countdown)")
        self.row(kind, state, "logout 否", what, verdict)
        # The next logout can come in this session when it is back to running.
        return p.running() and s.alive() and p.asked == 1 and not countdown

    def logout_yes(self, s, p, kind, state):
        p.new_logout()
        s.logout()
        box = p.wait_box_or_end(20)
        if box is None:
            self._unasked(s, p, kind, state, "logout 是")
            return
        how = p.answer(box, YES)
        try:
            wait_until(lambda: [p.poll()] and not p.running(), 20, interval=0.2)
        except WaitTimeout:
            pass
        code = p.status()
        try:
            wait_until(lambda: not s.alive(), 30)
            ended = "session ended"
        except WaitTimeout:
            ended = "session still running"
        ok = code == 0 and p.asked == 1
        self.row(kind, state, "logout 是",
                 f"asked {p.asked}x; 是 ({how}) → {status_text(p)}; {ended}",
                 "PASS" if ok else f"FAIL: {status_text(p)}" if code != 0
                 else "FAIL: asked twice")

    def _unasked(self, s, p, kind, state, case):
        try:
            wait_until(lambda: not p.running(), 10)
        except WaitTimeout:
            pass
        alive = "session still running" if s.alive() else "session ended"
        why = p.why() if not p.running() else ""
        self.row(kind, state, case, f"no question; {status_text(p)}"
                 + (f" ({why})" if why else "") + f"; {alive}", "FAIL: not asked")

    # -- the notification area and the shutdown notice
    def tray(self, s, p, kind):
        try:
            button = wait_until(lambda: s.tray_button(), 10, message="the icon in the panel")
            x, y = s.screen_point(button)
            s.real_click(x, y)
            wait_until(p.shown, 10, message="the window to come back")
            activated = "Activate" in s.monitored()
            self.row(kind, "hidden", "notification-area icon",
                     f"icon in plasmashell's tray at ({x},{y}); real click → "
                     f"{'Activate' if activated else 'no Activate call seen'}; window back",
                     "PASS")
        except Exception as e:  # noqa: BLE001
            self.row(kind, "hidden", "notification-area icon", str(e)[:120], "FAIL: " +
                     type(e).__name__)

    def arm_shutdown(self, p, ahead):
        """Arms the scheduled shutdown ahead seconds from now; returns (its time, the
        button that now reads 取消定时关机)."""
        panel = p.root.find(role="panel", name="定时关机", timeout=5)
        fields = sorted(panel.find_all(role="text"), key=lambda a: a.extents().x)
        target = int(time.time()) + ahead
        t = time.localtime(target)
        for f, v in zip(fields, (t.tm_hour, t.tm_min, t.tm_sec)):
            f.set_text(str(v))
        panel.find(role="push button", name="启动定时关机").do_action("Press")
        return target, p.root.find(role="push button", name="取消定时关机", timeout=5)

    @staticmethod
    def wait_notice(s, since):
        def notice():
            for when, summary, body in s.notices(since):
                if summary == "定时关机":
                    return when, body
            return None
        return wait_until(notice, 15, interval=0.2, message="the notice")

    def shutdown_notice(self, s, p, kind):
        """Armed 66 s ahead: the notice comes at T-60 s; its action, clicked for real in
        plasmashell's popup, cancels the shutdown."""
        case = "shutdown notice"
        try:
            since = time.time()
            target, cancel = self.arm_shutdown(p, 66)
            when, body = self.wait_notice(s, since)
            lead = target - when
            button = wait_until(lambda: s.plasmashell_button("取消定时关机"), 10,
                                message="the notice's 取消定时关机 button")
            s.real_click(*s.screen_point(button))
            wait_until(lambda: not cancel.showing() or cancel.name() != "取消定时关机", 10,
                       message="the shutdown to be cancelled")
            on_time = 58.5 <= lead <= 61.5  # the tick that reads T-60 s, plus the bus
            self.row(kind, "shown", case, f"notice '定时关机 / {body}' at T-{lead:.1f}s; its "
                     "取消定时关机 clicked for real → cancelled",
                     "PASS" if on_time else f"FAIL: at T-{lead:.1f}s")
        except Exception as e:  # noqa: BLE001
            self.row(kind, "shown", case, str(e)[:120], "FAIL: " + type(e).__name__)

    def notice_body(self, s, p, kind):
        """Armed, then hidden: a real click on the notice's text brings the window back
        with the armed button focused. The shutdown is then cancelled in the window."""
        case = "notice body click"
        try:
            since = time.time()
            _, cancel = self.arm_shutdown(p, 66)
            p.hide()
            _, body = self.wait_notice(s, since)

            def text():
                shell = s.plasmashell()
                hits = [a for a in (shell.find_all(role="text") if shell else [])
                        if "关机" in a.text() and a.showing() and a.extents().width > 0]
                return hits[0] if hits else None
            s.real_click(*s.screen_point(wait_until(text, 10, message="the notice's text")))
            wait_until(p.shown, 10, message="the window to come back")
            focused = "focused" in cancel.states()
            cancel.do_action("Press")
            wait_until(lambda: cancel.name() != "取消定时关机", 5,
                       message="the shutdown to be cancelled")
            self.row(kind, "hidden", case, f"hidden; real click on '{body}' → window back, "
                     f"取消定时关机 {'focused' if focused else 'not focused'}",
                     "PASS" if focused else "FAIL: the button is not focused")
        except Exception as e:  # noqa: BLE001
            self.row(kind, "hidden", case, str(e)[:120], "FAIL: " + type(e).__name__)

    def compositor_gone(self):
        """kwin_wayland (and its wrapper, which would restart it) killed under the running
        program, as when the compositor crashes: the program may end, but without a crash
        of its own (Plasma sets QT_WAYLAND_RECONNECT=1 for the session, and Qt 6.8's
        reconnect crashed)."""
        case = "kwin killed"
        s = None
        try:
            s = self.session("wayland")
            p = Program(s, "compositor")
            reconnect = s.desktop_env().get("QT_WAYLAND_RECONNECT", "unset")
            # The wrapper first: it would start kwin again.
            for name in ("kwin_wayland_wrapper", "kwin_wayland"):
                pid = pid_of(name, s.marker)
                if pid is not None:
                    os.kill(pid, signal.SIGKILL)
            try:
                wait_until(lambda: not p.running(), 15, interval=0.2)
            except WaitTimeout:
                pass
            code = p.status()
            why = p.why() if code is not None else ""
            self.row("wayland", "shown", case,
                     f"QT_WAYLAND_RECONNECT={reconnect} in the session; {status_text(p)}"
                     + (f" ({why})" if why else ""),
                     # Qt's own exit on a lost connection is 1 on 6.4 and 255 on 6.8;
                     # only a signal is a crash.
                     "PASS" if code is None or p.proc.returncode >= 0
                     else f"FAIL: {status_text(p)}")
        except Exception as e:  # noqa: BLE001
            self.row("wayland", "shown", case, str(e)[:120], "FAIL: " + type(e).__name__)
        finally:
            if s is not None:
                s.stop()

    def run(self):
        for kind in ("wayland", "x11"):
            if self.only and kind not in self.only:
                continue
            for state in ("shown", "hidden"):
                t0 = time.monotonic()
                try:
                    s = self.session(kind)
                except Exception as e:  # noqa: BLE001
                    log(f"{kind} {state}: the session did not start: {e}")
                    self.row(kind, state, "session start", str(e)[:160],
                             "FAIL: " + type(e).__name__)
                    continue
                try:
                    picture = None
                    if self.version >= (6, 0) and kind == "wayland" and state == "shown":
                        label = self.label.replace(" ", "-")
                        picture = self.out / f"main-window-{label}-{kind}.png"
                    p = self.program(s, state, "first", picture)
                    if state == "hidden":
                        # The icon first, then hidden again for the logouts.
                        self.tray(s, p, kind)
                        if p.shown():
                            self.notice_body(s, p, kind)
                        if p.shown():
                            p.hide()
                    if state == "shown":
                        self.shutdown_notice(s, p, kind)
                    reusable = self.logout_no(s, p, kind, state)
                    if not reusable:
                        s.stop()
                        s = self.session(kind)
                        p = self.program(s, state, "second")
                    self.logout_yes(s, p, kind, state)
                except Exception as e:  # noqa: BLE001
                    log(f"{kind} {state}: {type(e).__name__}: {e}")
                    self.row(kind, state, "session", str(e)[:120], "FAIL: " + type(e).__name__)
                finally:
                    s.stop()
                log(f"{kind} {state} took {time.monotonic() - t0:.0f} s")
            if kind == "wayland":
                self.compositor_gone()
        self.safety()

    def safety(self):
        """kwin, ksmserver, plasmashell and the program on the private system bus (the
        program is checked as it starts) in every session; none of the machine's."""
        host = desklib.host_system_bus_reachable()
        ok = self.sessions and not self.wrong_buses and not host
        self.row_raw("all", "-", "safety: system bus",
                     f"kwin, ksmserver, plasmashell, program on the private bus with the "
                     f"logind mock in {self.sessions} sessions; no machine system bus socket "
                     f"in the root", "PASS" if ok else f"FAIL: {self.wrong_buses or host}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True, help="pictures and the sessions' logs")
    ap.add_argument("--only", action="append", choices=["wayland", "x11"])
    ap.add_argument("--explore", choices=["wayland", "x11"])
    opts = ap.parse_args()
    os.makedirs(opts.out, exist_ok=True)
    host = desklib.host_system_bus_reachable()
    if host:
        log(f"refusing to run: a system bus answers at {host} here")
        return 2
    ensure_locale("zh_CN.UTF-8")
    version = plasma_version()
    if opts.explore:
        s = Session(opts.explore, version, opts.out)
        try:
            s.start()
            print(s.work, s.session_bus, s.display, flush=True)
            signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT])
            signal.sigwait([signal.SIGTERM, signal.SIGINT])
        finally:
            s.stop()
        return 0
    Suite(opts.out, version, opts.only).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
