"""Shared pieces of the real-desktop suite (scripts/desktops.sh), used inside a root.

A desktop's runner (gnome-run.py, plasma-*.py) starts its own session buses and
desktop; from here it takes:
  - row()            one result line for the driver's table (stdout); log() for the rest
  - Bus              a plain Gio client of one bus address (never a default bus)
  - SystemBus        a private system bus with python-dbusmock's logind on it
  - Monitor          dbus-monitor on a bus, written to a file and read back as messages
  - A11y / Program   the program started as the desktop would, read and answered over AT-SPI
The AT-SPI client is the e2e harness's own (tests/e2e/harness.py).
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
TREE = HERE.parent.parent
sys.path.insert(0, str(TREE / "tests" / "e2e"))
if "TIKMARA_VERSION" not in os.environ:
    # tikmara_ui builds the title from it, as ctest hands it to the e2e tests.
    m = re.search(r"project\(Tikmara VERSION ([0-9.]+)", (TREE / "CMakeLists.txt").read_text())
    os.environ["TIKMARA_VERSION"] = m.group(1)

import harness  # noqa: E402
from harness import A11y, WaitTimeout, wait_until  # noqa: E402,F401
import tikmara_ui  # noqa: E402,F401

APP = "/usr/bin/tikmara"
APP_ID = "io.github.corvelle.Tikmara"
LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1")


def log(*args):
    print(f"[{time.strftime('%H:%M:%S')}]", *args, file=sys.stderr, flush=True)


def row(desktop, session, mode, case, seen, result):
    """One line of the table. seen and result are kept short and on one line."""
    clean = [str(x).replace("|", "/").replace("\n", " ").strip()
             for x in (desktop, session, mode, case, seen, result)]
    print("ROW|" + "|".join(clean), flush=True)
    log("ROW", *clean)


def gio():
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from gi.repository import Gio, GLib
    return Gio, GLib


class Bus:
    """A plain client of one bus address."""

    def __init__(self, address):
        Gio, _ = gio()
        self.address = address
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, name, path, iface, method, args=None, signature=None, timeout=5000,
             auto_start=False):
        Gio, GLib = gio()
        params = GLib.Variant(signature, args) if signature else None
        flags = Gio.DBusCallFlags.NONE if auto_start else Gio.DBusCallFlags.NO_AUTO_START
        r = self.conn.call_sync(name, path, iface, method, params, None, flags, timeout, None)
        return r.unpack() if r is not None else None

    def get(self, name, path, iface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get", (iface, prop),
                         "(ss)")[0]

    def dbus(self, method, args=None, signature=None):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, args, signature)

    def has_owner(self, name):
        try:
            return self.dbus("NameHasOwner", (name,), "(s)")[0]
        except Exception:  # noqa: BLE001 - a bus that is going away
            return False

    def owner(self, name):
        return self.dbus("GetNameOwner", (name,), "(s)")[0]

    def pid_of(self, name):
        return self.dbus("GetConnectionUnixProcessID", (name,), "(s)")[0]

    def names_of_pid(self, pid):
        out = []
        for n in self.dbus("ListNames")[0]:
            try:
                if self.pid_of(n) == pid:
                    out.append(n)
            except Exception:  # noqa: BLE001
                pass
        return out

    def request_name(self, name):
        return self.dbus("RequestName", (name, 4), "(su)")[0]  # 4: do not queue

    def start(self, name, timeout=20):
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "StartServiceByName", (name, 0), "(su)", timeout=timeout * 1000)

    def close(self):
        try:
            self.conn.close_sync(None)
        except Exception:  # noqa: BLE001
            pass


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {services}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
"""


class Processes:
    """Processes started for one session, each in its own group, ended together."""

    def __init__(self, workdir):
        self.workdir = Path(workdir)
        self.procs = []

    def spawn(self, name, argv, env, **kw):
        logf = open(self.workdir / f"{name}.log", "ab")
        kw.setdefault("stdout", logf)
        kw.setdefault("stderr", logf)
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, start_new_session=True,
                             **kw)
        logf.close()
        p.name = name
        self.procs.append(p)
        return p

    def end_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 5
        for p in reversed(self.procs):
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
        self.procs = []


def start_bus(procs, kind, socket, services_dir=None, name=None):
    """A dbus-daemon of kind ("session" or "system") on a socket of its own."""
    conf = Path(socket).with_suffix(".conf")
    services = ("<standard_session_servicedirs/>" if kind == "session" else "")
    if services_dir:
        services += f"<servicedir>{services_dir}</servicedir>"
    conf.write_text(BUS_CONFIG.format(kind=kind, socket=socket, services=services))
    if os.path.exists(socket):
        os.unlink(socket)
    env = dict(os.environ)
    procs.spawn(name or f"{kind}-bus", ["dbus-daemon", "--nofork", "--nopidfile",
                                        f"--config-file={conf}"], env)
    address = f"unix:path={socket}"
    wait_until(lambda: os.path.exists(socket) and Bus(address), 10,
               message=f"the private {kind} bus")
    return address


class SystemBus:
    """The desktop's system bus: private, with python-dbusmock's logind template on it.

    Nothing the desktop or the program asks of logind reaches the machine: the host's
    system bus is neither this address nor reachable under its usual path in the root."""

    def __init__(self, procs, workdir):
        self.address = start_bus(procs, "system", str(Path(workdir) / "system_bus_socket"))
        host = "/run/dbus/system_bus_socket"
        assert self.address != f"unix:path={host}"
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        procs.spawn("logind-mock", [sys.executable, "-m", "dbusmock", "--system", "--template",
                                    "logind"], env)
        self.bus = Bus(self.address)
        wait_until(lambda: self.bus.has_owner(LOGIND[0]), 15,
                   message="the logind mock on the private system bus")

    def logind_calls(self):
        calls = self.bus.call(*LOGIND, "org.freedesktop.DBus.Mock", "GetCalls")[0]
        return [(method, args) for _t, method, args in calls]


def host_system_bus_reachable():
    """True if the machine's own system bus answers here (it must not)."""
    for path in ("/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket"):
        if os.path.exists(path):
            return path
    return None


# --------------------------------------------------------------------------
# dbus-monitor, read back


HEADER = re.compile(r"^(method call|method return|signal|error) time=([0-9.]+) sender=(\S+) -> "
                    r"destination=(\(null destination\)|\S+)(?: serial=(\d+))?(?: reply_serial=(\d+))?"
                    r"(?: path=([^;]+); interface=([^;]+); member=(\S+))?(?: error_name=(\S+))?")


class Message:
    def __init__(self, m, body):
        self.kind, self.time, self.sender, self.dest = m.group(1), float(m.group(2)), \
            m.group(3), m.group(4)
        self.serial, self.reply_serial = m.group(5), m.group(6)
        self.path, self.iface, self.member, self.error = m.group(7), m.group(8), m.group(9), \
            m.group(10)
        self.body = body

    def __repr__(self):
        return (f"<{self.kind} {self.sender}->{self.dest} {self.iface}.{self.member} "
                f"{self.path} {self.body[:80]!r}>")


class Monitor:
    """dbus-monitor on one bus, into a file; messages() parses what is there so far."""

    def __init__(self, procs, address, path):
        self.path = Path(path)
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        logf = open(self.path, "wb")
        self.proc = procs.spawn("dbus-monitor-" + self.path.stem,
                                ["stdbuf", "-oL", "dbus-monitor", "--address", address], env, stdout=logf)
        logf.close()
        # It is listening once its own NameAcquired has been written.
        wait_until(lambda: "NameAcquired" in self.path.read_text(errors="replace"), 10,
                   message="dbus-monitor to start")

    def messages(self, since=0.0):
        out, cur, body = [], None, []
        for line in self.path.read_text(errors="replace").splitlines():
            m = HEADER.match(line)
            if m:
                if cur is not None:
                    out.append(Message(cur, "\n".join(body)))
                cur, body = m, []
            elif cur is not None:
                body.append(line.strip())
        if cur is not None:
            out.append(Message(cur, "\n".join(body)))
        return [x for x in out if x.time >= since]

    def find(self, since=0.0, **want):
        return [m for m in self.messages(since)
                if all(getattr(m, k) == v for k, v in want.items())]


# --------------------------------------------------------------------------
# The program


class Program:
    """The installed program, started with the desktop's environment, as a child of ours
    so that its exit status is ours to read."""

    def __init__(self, procs, env, workdir, name="tikmara"):
        self.stderr_path = Path(workdir) / f"{name}.stderr"
        errf = open(self.stderr_path, "ab")
        self.proc = procs.spawn(name, [APP], env, stderr=errf, stdout=errf)
        errf.close()
        self.pid = self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def status(self):
        """Exit status as a shell shows it (128+N for signal N), None while running."""
        rc = self.proc.poll()
        if rc is None:
            return None
        return 128 - rc if rc < 0 else rc

    def why(self):
        """What its standard error says about why it ended, in a few words."""
        try:
            text = self.stderr_path.read_text(errors="replace")
        except OSError:
            return ""
        for key, short in (("Wayland connection broke", "Wayland connection broke"),
                           ("Error reading events from display", "GTK: display connection lost"),
                           ("ICE default IO error", "ICE I/O error, EPIPE"),
                           ("Segmentation", "segfault"), ("XIO", "X I/O error")):
            if key in text:
                return short
        lines = text.strip().splitlines()
        return (lines[-1].strip() if lines else "")[:50]

    def stderr_tail(self, n=3):
        try:
            lines = self.stderr_path.read_text(errors="replace").strip().splitlines()
        except OSError:
            return ""
        return " / ".join(lines[-n:])


def a11y_connect(session_bus):
    """The accessibility bus of a session, switched on as a screen reader does."""
    Gio, GLib = gio()
    bus = Bus(session_bus.address if isinstance(session_bus, Bus) else session_bus)

    def address():
        return bus.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                        auto_start=True, timeout=5000)[0]

    addr = wait_until(address, 20, interval=0.5, message="the accessibility bus (org.a11y.Bus)")
    bus.call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
             ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True)), "(ssv)")
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    conn = Gio.DBusConnection.new_for_address_sync(addr, flags, None, None)
    bus.close()
    return A11y(None, None, conn, addr)


def program_root(a11y, pid, timeout=30):
    """The application root of pid that holds its main window (Qt may register a second,
    empty root under the executable's name before the application's own)."""
    def find():
        for app in a11y.apps():
            try:
                if a11y._pid_of(app.bus_name) != pid:
                    continue
                frames = app.find_all(role="frame", name=tikmara_ui.TITLE)
            except Exception:  # noqa: BLE001 - one that just left
                continue
            if frames:
                return app, frames[0]
        return None
    return wait_until(find, timeout, interval=0.3, message=f"process {pid}'s main window over AT-SPI")


def confirm_boxes(root):
    """The program's open exit questions (确认要退出程序吗?)."""
    try:
        return tikmara_ui.open_boxes(root, tikmara_ui.CONFIRM_TEXT)
    except Exception:  # noqa: BLE001 - a program that is going away
        return []


def press(box, button_re):
    box.find(role="push button", name_re=button_re).press_without_reply("Press")


class Watch:
    """Counts the exit questions the program shows, polled in the background of waits."""

    def __init__(self, root):
        self.root = root
        self.seen = 0
        self.open = []

    def poll(self):
        boxes = confirm_boxes(self.root)
        new = [b for b in boxes if b not in self.open]
        self.seen += len(new)
        self.open = boxes
        return boxes


def ensure_locale(name):
    """The program's language (the desktop's) built, as a Chinese installation has it."""
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
    if name.lower().replace("utf-8", "utf8") not in have.split():
        log(f"building the {name} locale")
        subprocess.run(["localedef", "-i", name.split(".")[0], "-c", "-f", "UTF-8", name],
                       check=False)


def temp_dir(prefix):
    return Path(tempfile.mkdtemp(prefix=prefix))
