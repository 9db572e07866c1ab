"""End-to-end harness: runs the real program on a private X server.

A Session owns a private Xvfb, an openbox window manager, optionally a
trayer notification area and an AT-SPI accessibility bus, and two private
D-Bus buses that stand in for the session and the system bus, so that
nothing a test does can reach the desktop or the machine.  Every process it
starts carries a marker in its environment; on exit the session ends them all,
including those that daemonised or were started by D-Bus activation.

Only the standard library is needed, except for AT-SPI (python3-gi), which is
imported when a session asks for it.

    with Session(artifacts=opts.artifacts, atspi=True) as s:
        app = s.launch(opts.app)
        win = s.wait_window(title=TITLE, pid=app.pid)
        print(win.geometry(), win.frame_extents())
        s.a11y.app(app.pid).find(name_re="当前系统时间")

Test modules end with ``harness.main()``, which takes ``--app PATH`` and
``--artifacts DIR`` off the command line and runs unittest on the rest.
"""

import argparse
import atexit
import ctypes
import ctypes.util
import os
import re
import secrets
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib
from collections import namedtuple
from pathlib import Path

DEFAULT_LANG = "zh_CN.UTF-8"
MARKER_VAR = "TIKMARA_E2E_SESSION"
ATSPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TEMP_PREFIX = "tikmara-e2e-"


def project_version():
    """The version the build gives the program: each test's ctest entry passes it in
    TIKMARA_VERSION, so the tests follow the one definition in CMakeLists.txt."""
    version = os.environ.get("TIKMARA_VERSION")
    if not version:
        sys.exit("TIKMARA_VERSION is not set: run the test through ctest, or set it to the "
                 "project's version")
    return version


# --------------------------------------------------------------------------
# Waiting


class WaitTimeout(AssertionError):
    """A condition did not become true in time (reported as a test failure)."""


class NotFound(AssertionError):
    """No window or accessible matches (reported as a test failure)."""


def wait_until(predicate, timeout=5.0, interval=0.05, message=None):
    """Calls predicate until it returns a true value, and returns that value.

    Exceptions raised by predicate count as "not yet"; the last one is named
    in the failure so that a timeout says what was actually seen.
    """
    deadline = time.monotonic() + timeout
    last_exc = None
    last_value = None
    while True:
        try:
            last_value = predicate()
            if last_value:
                return last_value
            last_exc = None
        except WaitTimeout:
            raise
        except Exception as exc:  # noqa: BLE001 - retried until the deadline
            last_exc = exc
        if time.monotonic() >= deadline:
            what = message or getattr(predicate, "__name__", "condition")
            detail = (f"last error: {last_exc!r}" if last_exc is not None
                      else f"last value: {last_value!r}")
            raise WaitTimeout(f"timed out after {timeout:g} s waiting for {what}; {detail}")
        time.sleep(interval)


# --------------------------------------------------------------------------
# Minimal Xlib through ctypes: properties, selection owners, client messages.
# One connection per call, so a dying X server never takes the test process
# down with Xlib's fatal I/O error handler in the middle of an idle period.


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


_XERRORFUNC = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class _Xlib:
    _lib = None
    _handler = None
    errors = 0

    @classmethod
    def lib(cls):
        if cls._lib is None:
            lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            vp, ul, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint
            P = ctypes.POINTER
            lib.XOpenDisplay.restype = vp
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XCloseDisplay.argtypes = [vp]
            lib.XDefaultRootWindow.restype = ul
            lib.XDefaultRootWindow.argtypes = [vp]
            lib.XInternAtom.restype = ul
            lib.XInternAtom.argtypes = [vp, ctypes.c_char_p, ctypes.c_int]
            lib.XGetAtomName.restype = vp
            lib.XGetAtomName.argtypes = [vp, ul]
            lib.XFree.argtypes = [vp]
            lib.XGetWindowProperty.argtypes = [
                vp, ul, ul, ctypes.c_long, ctypes.c_long, ctypes.c_int, ul,
                P(ul), P(ctypes.c_int), P(ul), P(ul), P(vp)]
            lib.XGetSelectionOwner.restype = ul
            lib.XGetSelectionOwner.argtypes = [vp, ul]
            lib.XGetGeometry.argtypes = [
                vp, ul, P(ul), P(ctypes.c_int), P(ctypes.c_int), P(ui), P(ui), P(ui), P(ui)]
            lib.XTranslateCoordinates.argtypes = [
                vp, ul, ul, ctypes.c_int, ctypes.c_int, P(ctypes.c_int), P(ctypes.c_int), P(ul)]
            lib.XQueryTree.argtypes = [vp, ul, P(ul), P(ul), P(vp), P(ui)]
            lib.XGetWindowAttributes.argtypes = [vp, ul, P(_XWindowAttributes)]
            lib.XSendEvent.argtypes = [vp, ul, ctypes.c_int, ctypes.c_long, P(_XEvent)]
            lib.XSync.argtypes = [vp, ctypes.c_int]
            lib.XFlush.argtypes = [vp]
            lib.XSetAuthorization.argtypes = [ctypes.c_char_p, ctypes.c_int,
                                              ctypes.c_char_p, ctypes.c_int]

            def on_error(_display, _event):
                cls.errors += 1
                return 0

            cls._handler = _XERRORFUNC(on_error)
            lib.XSetErrorHandler(cls._handler)
            cls._lib = lib
        return cls._lib


# Xlib takes the cookie for the next XOpenDisplay from a process-wide setting, so
# connections to different sessions are opened one at a time.
_OPEN_LOCK = threading.Lock()


class XConn:
    """One short-lived connection to the session's X server."""

    def __init__(self, display, cookie):
        self.lib = _Xlib.lib()
        name = b"MIT-MAGIC-COOKIE-1"
        with _OPEN_LOCK:
            self.lib.XSetAuthorization(name, len(name), cookie, len(cookie))
            self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise OSError(f"cannot open X display {display}")
        self.root = self.lib.XDefaultRootWindow(self.dpy)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.lib.XCloseDisplay(self.dpy)

    def atom(self, name, only_if_exists=False):
        return self.lib.XInternAtom(self.dpy, name.encode(), int(only_if_exists))

    def atom_name(self, atom):
        if not atom:
            return None
        p = self.lib.XGetAtomName(self.dpy, atom)
        if not p:
            return None
        try:
            return ctypes.string_at(p).decode("latin-1")
        finally:
            self.lib.XFree(p)

    def get_property(self, window, name):
        """Returns (type name, format, value) or None when the property is unset.

        value is bytes for format 8 and a list of ints for formats 16 and 32.
        """
        atype, afmt = ctypes.c_ulong(), ctypes.c_int()
        nitems, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        before = _Xlib.errors
        status = self.lib.XGetWindowProperty(
            self.dpy, window, self.atom(name), 0, 1 << 20, 0, 0,  # AnyPropertyType
            ctypes.byref(atype), ctypes.byref(afmt), ctypes.byref(nitems),
            ctypes.byref(after), ctypes.byref(data))
        self.lib.XSync(self.dpy, 0)
        if status != 0 or _Xlib.errors != before:
            raise LookupError(f"window 0x{window:x} is gone")
        try:
            if atype.value == 0:
                return None
            n, fmt = nitems.value, afmt.value
            if fmt == 8:
                value = ctypes.string_at(data, n)
            elif fmt == 16:
                value = list((ctypes.c_short * n).from_address(data.value))
            else:
                value = [v & 0xFFFFFFFF for v in (ctypes.c_long * n).from_address(data.value)]
            return self.atom_name(atype.value), fmt, value
        finally:
            if data:
                self.lib.XFree(data)

    def selection_owner(self, name):
        return self.lib.XGetSelectionOwner(self.dpy, self.atom(name))

    def geometry(self, window):
        """(x, y, width, height) of window's inside, x and y relative to the root."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, bw, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        before = _Xlib.errors
        ok = self.lib.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                                   ctypes.byref(bw), ctypes.byref(depth))
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.lib.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(rx),
                                       ctypes.byref(ry), ctypes.byref(child))
        self.lib.XSync(self.dpy, 0)
        if not ok or _Xlib.errors != before:
            raise LookupError(f"window 0x{window:x} is gone")
        return rx.value, ry.value, w.value, h.value

    def attributes(self, window):
        """(viewable, override_redirect) of window."""
        a = _XWindowAttributes()
        before = _Xlib.errors
        ok = self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(a))
        self.lib.XSync(self.dpy, 0)
        if not ok or _Xlib.errors != before:
            raise LookupError(f"window 0x{window:x} is gone")
        return a.map_state == 2, bool(a.override_redirect)  # IsViewable

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.c_void_p(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(n)):
            return []
        try:
            return list((ctypes.c_ulong * n.value).from_address(kids.value)) if n.value else []
        finally:
            if kids:
                self.lib.XFree(kids)

    def client_message(self, window, message_type, data, target=None):
        """Sends a 32-bit client message about window to target (the root)."""
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.send_event = 1
        ev.xclient.window = window
        ev.xclient.message_type = self.atom(message_type)
        ev.xclient.format = 32
        for i, v in enumerate(data):
            ev.xclient.data[i] = v
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        self.lib.XSendEvent(self.dpy, target or self.root, 0, mask, ctypes.byref(ev))
        self.lib.XSync(self.dpy, 0)


# --------------------------------------------------------------------------
# Pictures


class Image:
    """An RGB picture: pixel access, crops, PNG output (no imaging library)."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)
        if len(self.rgb) != width * height * 3:
            raise ValueError("pixel data does not match the size")

    @classmethod
    def from_ppm(cls, data):
        # P6 header: magic, width, height, maxval, each followed by whitespace.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise ValueError("expected an 8-bit binary PPM")
        w, h = int(fields[1]), int(fields[2])
        return cls(w, h, data[pos + 1:pos + 1 + w * h * 3])

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel {x},{y} outside {self.width}x{self.height}")
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, w, h):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0 or y1 <= y0:
            raise ValueError(f"region {x},{y} {w}x{h} lies outside the picture")
        rows = [self.rgb[(r * self.width + x0) * 3:(r * self.width + x1) * 3]
                for r in range(y0, y1)]
        return Image(x1 - x0, y1 - y0, b"".join(rows))

    def colors(self):
        """Count of pixels per (r, g, b) colour."""
        counts = {}
        rgb = self.rgb
        for i in range(0, len(rgb), 3):
            c = (rgb[i], rgb[i + 1], rgb[i + 2])
            counts[c] = counts.get(c, 0) + 1
        return counts

    def is_uniform(self):
        return len(set(self.rgb[i:i + 3] for i in range(0, len(self.rgb), 3))) == 1

    def save(self, path):
        def chunk(tag, body):
            return (struct.pack(">I", len(body)) + tag + body
                    + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))

        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[r * stride:(r + 1) * stride] for r in range(self.height))
        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
        Path(path).parent.mkdir(parents=True, exist_ok=True)
        Path(path).write_bytes(png)
        return Path(path)

    def __eq__(self, other):
        return (isinstance(other, Image) and (self.width, self.height, self.rgb)
                == (other.width, other.height, other.rgb))

    def __repr__(self):
        return f"<Image {self.width}x{self.height}>"


# --------------------------------------------------------------------------
# Windows

Rect = namedtuple("Rect", "x y width height")
Extents = namedtuple("Extents", "left right top bottom")
SizeHints = namedtuple("SizeHints", "flags min_size max_size base_size resize_inc gravity")
MotifHints = namedtuple("MotifHints", "flags functions decorations")

_MWM_FUNCTIONS = ["all", "resize", "move", "minimize", "maximize", "close"]
_MWM_DECORATIONS = ["all", "border", "resizeh", "title", "menu", "minimize", "maximize"]


def _mwm_set(bits, names):
    """Decodes Motif bits; with the 'all' bit the others are exclusions."""
    listed = {n for i, n in enumerate(names) if i and bits & (1 << i)}
    if bits & 1:
        return set(names[1:]) - listed
    return listed


class Window:
    """A top-level client window of the session, by X id."""

    def __init__(self, session, xid):
        self.session, self.id = session, xid

    def __repr__(self):
        try:
            return f"<Window 0x{self.id:x} {self.title()!r}>"
        except LookupError:
            return f"<Window 0x{self.id:x} (gone)>"

    def __eq__(self, other):
        return isinstance(other, Window) and other.id == self.id

    def __hash__(self):
        return hash(self.id)

    def prop(self, name):
        with self.session.x() as x:
            return x.get_property(self.id, name)

    def title(self):
        p = self.prop("_NET_WM_NAME") or self.prop("WM_NAME")
        if p is None:
            return None
        return p[2].decode("utf-8" if p[0] == "UTF8_STRING" else "latin-1", "replace")

    def pid(self):
        p = self.prop("_NET_WM_PID")
        return p[2][0] if p else None

    def wm_class(self):
        p = self.prop("WM_CLASS")
        return tuple(p[2].decode("latin-1").rstrip("\0").split("\0")) if p else None

    def exists(self):
        try:
            with self.session.x() as x:
                x.geometry(self.id)
            return True
        except LookupError:
            return False

    def geometry(self):
        """The client window's inside, in root coordinates."""
        with self.session.x() as x:
            return Rect(*x.geometry(self.id))

    def frame_extents(self):
        p = self.prop("_NET_FRAME_EXTENTS")
        return Extents(*p[2][:4]) if p else Extents(0, 0, 0, 0)

    def frame_geometry(self):
        g, e = self.geometry(), self.frame_extents()
        return Rect(g.x - e.left, g.y - e.top, g.width + e.left + e.right,
                    g.height + e.top + e.bottom)

    def normal_hints(self):
        p = self.prop("WM_NORMAL_HINTS")
        if not p:
            return None
        v = p[2] + [0] * (18 - len(p[2]))
        flags = v[0]
        return SizeHints(
            flags=flags,
            min_size=(v[5], v[6]) if flags & 16 else None,
            max_size=(v[7], v[8]) if flags & 32 else None,
            resize_inc=(v[9], v[10]) if flags & 64 else None,
            base_size=(v[15], v[16]) if flags & 256 else None,
            gravity=v[17] if flags & 512 else None)

    def motif_hints(self):
        p = self.prop("_MOTIF_WM_HINTS")
        if not p:
            return None
        flags, functions, decorations = (p[2] + [0, 0, 0])[:3]
        return MotifHints(
            flags=flags,
            functions=_mwm_set(functions, _MWM_FUNCTIONS) if flags & 1 else set(_MWM_FUNCTIONS[1:]),
            decorations=(_mwm_set(decorations, _MWM_DECORATIONS) if flags & 2
                         else set(_MWM_DECORATIONS[1:])))

    def _atom_list(self, name, prefix):
        p = self.prop(name)
        if not p:
            return set()
        with self.session.x() as x:
            names = [x.atom_name(a) for a in p[2]]
        return {n[len(prefix):] if n.startswith(prefix) else n for n in names if n}

    def allowed_actions(self):
        """Set like {'MOVE', 'MINIMIZE', 'CLOSE'} from _NET_WM_ALLOWED_ACTIONS."""
        return self._atom_list("_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_")

    def net_wm_state(self):
        """Set like {'MAXIMIZED_VERT', 'HIDDEN'} from _NET_WM_STATE."""
        return self._atom_list("_NET_WM_STATE", "_NET_WM_STATE_")

    def wm_state(self):
        """'withdrawn', 'normal' or 'iconic' (ICCCM WM_STATE), None if never mapped."""
        p = self.prop("WM_STATE")
        return {0: "withdrawn", 1: "normal", 3: "iconic"}.get(p[2][0]) if p else None

    def transient_for(self):
        p = self.prop("WM_TRANSIENT_FOR")
        return p[2][0] if p and p[2] else None

    # -- acting on it

    def activate(self):
        self.session.xdotool("windowactivate", "--sync", str(self.id))
        wait_until(lambda: self.session.active_window() == self, 3,
                   message=f"{self!r} to become active")

    def close(self):
        """Asks politely, as the title bar's close button does (_NET_CLOSE_WINDOW)."""
        with self.session.x() as x:
            x.client_message(self.id, "_NET_CLOSE_WINDOW", [int(time.time()) & 0xFFFFFFFF, 2])

    def move_mouse(self, x, y):
        g = self.geometry()
        self.session.move_mouse(g.x + x, g.y + y)

    def click(self, x, y, button=1, count=1):
        """Clicks at (x, y) relative to the client window's top-left corner."""
        self.move_mouse(x, y)
        self.session.xdotool("click", "--repeat", str(count), "--delay", "80", str(button))

    def screenshot(self, path=None, frame=False):
        """The window (with its frame when frame=True) as seen on screen."""
        if frame:
            r = self.frame_geometry()
            img = self.session.screenshot().crop(r.x, r.y, r.width, r.height)
        else:
            img = Image.from_ppm(self.session.run_x(
                ["import", "-silent", "-window", f"0x{self.id:x}", "-depth", "8", "ppm:-"], text=False).stdout)
        if path:
            img.save(self.session.artifact(path))
        return img

    def wait_closed(self, timeout=5):
        wait_until(lambda: not self.exists() or self.wm_state() in (None, "withdrawn"),
                   timeout, message=f"{self!r} to close")


# --------------------------------------------------------------------------
# The program under test


class App:
    """The program under test, started by Session.launch()."""

    def __init__(self, proc, stdout_path, stderr_path, program):
        self.proc, self.stdout_path, self.stderr_path = proc, stdout_path, stderr_path
        self._program = program
        self.pid = proc.pid  # of the wrapper, when there is one

    @property
    def program_pid(self):
        """The program's own process: pid, or the wrapper's descendant running it."""
        if self._program is None:
            return self.pid

        def find():
            for pid in _descendants(self.pid):
                try:
                    argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
                except OSError:
                    continue
                if argv0.decode(errors="replace") == self._program:
                    return pid
            return None

        return wait_until(find, 5, message=f"{self._program} to start under its wrapper")

    @property
    def returncode(self):
        return self.proc.poll()

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=5):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(
                f"program (pid {self.pid}) still running after {timeout:g} s") from None

    def terminate(self, timeout=5):
        """SIGTERM to the program's process group (wrapper included), SIGKILL if it lingers."""
        if self.running():
            self._signal_group(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.proc.wait()
        return self.proc.returncode

    def _signal_group(self, sig):
        try:
            os.killpg(self.pid, sig)
        except ProcessLookupError:
            pass

    @property
    def stdout(self):
        return Path(self.stdout_path).read_text(errors="replace")

    @property
    def stderr(self):
        return Path(self.stderr_path).read_text(errors="replace")


# --------------------------------------------------------------------------
# The session


def available_locales():
    out = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return {_norm_locale(l) for l in out}


def _norm_locale(name):
    return name.lower().replace("utf-8", "utf8")


def locale_available(name):
    return _norm_locale(name) in available_locales()


class Session:
    """Private X server, window manager, buses; see the module docstring.

    tray: start trayer and wait until it owns _NET_SYSTEM_TRAY_S0.
    atspi: start the accessibility bus; then launched programs expose their
           widgets and session.a11y reads them.
    artifacts: folder for logs and screenshots (a temporary one if None).
    wm_centres: keep openbox's centring of new windows (off by default, so
           that a program's own placement shows).
    """

    def __init__(self, artifacts=None, tray=False, atspi=False, wm=True, wm_centres=False,
                 screen="1280x800x24", dpi=96, keep_temp=False):
        self.want_tray, self.want_atspi, self.want_wm = tray, atspi, wm
        self.wm_centres = wm_centres
        self.screen_geometry, self.dpi, self.keep_temp = screen, dpi, keep_temp
        self.artifacts = Path(artifacts) if artifacts else None
        self.timings = {}
        self._procs = []  # (name, Popen) in start order
        self._apps = []
        self.display = None
        self._a11y = None

    # -- start and stop

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _start(self):
        t0 = time.monotonic()
        _live_sessions.append(self)
        self.marker = secrets.token_hex(8)
        _remove_stale_temp_dirs()
        self.tmp = Path(tempfile.mkdtemp(prefix=TEMP_PREFIX))
        (self.tmp / "owner.pid").write_text(str(os.getpid()))
        if self.artifacts is None:
            self.artifacts = self.tmp / "artifacts"
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.home = self.tmp / "home"
        self.runtime_dir = self.tmp / "run"
        self.home.mkdir()
        self.runtime_dir.mkdir(mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        self.logs = self.tmp / "logs"
        self.logs.mkdir()
        _become_subreaper()

        # The server reads every cookie in its file whatever display number it
        # is written for, so the cookie can be made before -displayfd picks one.
        self.cookie = secrets.token_bytes(16)
        self.xauth_server = self.tmp / "xauth.server"
        self.xauthority = self.tmp / "xauthority"
        self._run(["xauth", "-q", "-f", str(self.xauth_server), "add", ":0",
                   "MIT-MAGIC-COOKIE-1", self.cookie.hex()])

        # Buses first: they need nothing and start while Xvfb comes up.
        bus_session = self._start_bus("dbus-session")
        bus_system = self._start_bus("dbus-system")

        r, w = os.pipe()
        self._spawn("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen_geometry,
                             "-dpi", str(self.dpi), "-nolisten", "tcp", "-noreset",
                             "-auth", str(self.xauth_server)], pass_fds=(w,))
        os.close(w)
        number = _read_line(r, 10, "Xvfb to report its display number")
        os.close(r)
        self.display = f":{number}"
        self._run(["xauth", "-q", "-f", str(self.xauthority), "add", self.display,
                   "MIT-MAGIC-COOKIE-1", self.cookie.hex()])
        self.timings["xvfb"] = time.monotonic() - t0

        self.session_bus = _read_bus(bus_session)
        self.system_bus = _read_bus(bus_system)
        self.timings["buses"] = time.monotonic() - t0

        if self.want_wm:
            self._spawn("openbox", ["openbox", "--sm-disable",
                                    "--config-file", str(self._openbox_config())])
            wait_until(self._wm_ready, 10, message="openbox to set _NET_SUPPORTING_WM_CHECK")
            self.timings["openbox"] = time.monotonic() - t0
        if self.want_tray:
            self._spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right",
                                   "--widthtype", "request", "--height", "24",
                                   "--SetDockType", "true", "--SetPartialStrut", "true"])
            wait_until(lambda: self.tray_owner(), 10,
                       message="trayer to own the _NET_SYSTEM_TRAY_S0 selection")
            self.timings["trayer"] = time.monotonic() - t0
        if self.want_atspi:
            self._a11y = A11y.start(self)
            self.timings["atspi"] = time.monotonic() - t0
        self.timings["total"] = time.monotonic() - t0

    def _openbox_config(self):
        """Debian's openbox settings, except that new windows go to the top left.

        Openbox's default puts a new window in the centre of the free area,
        which would hide whether a program centres itself.
        """
        rc = Path("/etc/xdg/openbox/rc.xml").read_text()
        if not self.wm_centres:
            rc, n = re.subn(r"(<placement>.*?<center>)yes(</center>)", r"\1no\2", rc, flags=re.S)
            if n != 1:
                raise RuntimeError("cannot switch off centring in openbox's rc.xml")
        path = self.tmp / "openbox-rc.xml"
        path.write_text(rc)
        return path

    def _stop(self):
        if getattr(self, "_stopped", False):
            return
        self._stopped = True
        if self in _live_sessions:
            _live_sessions.remove(self)
        for app in self._apps:
            try:
                app.terminate(3)
            except Exception:  # noqa: BLE001 - teardown goes on
                pass
        if self._a11y is not None:
            self._a11y.close()
        # Reverse start order: clients of the X server and the buses first.
        for name, proc in reversed(self._procs):
            _end(proc)
        self._sweep()
        for _, proc in self._procs:
            _reap(proc)
        logs = getattr(self, "logs", None)
        if (logs and logs.exists() and self.artifacts
                and not self.artifacts.is_relative_to(self.tmp)):
            shutil.copytree(logs, self.artifacts / "session-logs", dirs_exist_ok=True)
        if not self.keep_temp and getattr(self, "tmp", None):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def _sweep(self):
        """Ends whatever still carries this session's marker (daemons, activated services)."""
        if not getattr(self, "marker", None):
            return
        needle = f"{MARKER_VAR}={self.marker}".encode()
        for attempt in range(50):
            left = [pid for pid in _pids_with_env(needle) if pid != os.getpid()]
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGTERM if attempt < 10 else signal.SIGKILL)
                except ProcessLookupError:
                    pass
            _reap_children()
            time.sleep(0.05)
        _reap_children()

    def stray_processes(self):
        """Processes still carrying this session's marker (for tests of the harness)."""
        needle = f"{MARKER_VAR}={self.marker}".encode()
        return [pid for pid in _pids_with_env(needle) if pid != os.getpid()]

    # -- processes

    def base_env(self):
        """Environment for everything started in the session; nothing from ours leaks in."""
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "TMPDIR": str(self.tmp),
            MARKER_VAR: self.marker,
            "LANG": "C.UTF-8",
        }
        if self.display:
            env["DISPLAY"] = self.display
            env["XAUTHORITY"] = str(self.xauthority)
        if getattr(self, "session_bus", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        return env

    def _spawn(self, name, argv, env=None, **kw):
        log = open(self.logs / f"{name}.log", "ab")
        proc = subprocess.Popen(argv, env=env or self.base_env(), stdin=subprocess.DEVNULL,
                                stdout=kw.pop("stdout", log), stderr=log,
                                start_new_session=True, preexec_fn=_die_with_parent, **kw)
        log.close()
        self._procs.append((name, proc))
        return proc

    def _run(self, argv, **kw):
        return subprocess.run(argv, env=self.base_env() if hasattr(self, "marker") else None,
                              check=True, capture_output=True, **kw)

    def _start_bus(self, name):
        # --nofork rather than --fork: the daemon stays our child, so it is
        # ours to end and to reap, and --print-address still says when it is up.
        # The stand-in system bus has no service directories, so nothing on it
        # can activate a real system service (login1 among them).
        if name == "dbus-system":
            config = self.tmp / "system-bus.conf"
            config.write_text(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><keep_umask/>"
                f"<listen>unix:dir={self.tmp}</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            kind = [f"--config-file={config}"]
        else:
            kind = ["--session"]
        return self._spawn(name, ["dbus-daemon", *kind, "--nofork", "--nopidfile",
                                  "--print-address=1"], stdout=subprocess.PIPE)

    def run_x(self, argv, text=True, check=True, timeout=20, env=None):
        """Runs an X client (xdotool, import, xprop, ...) against this display."""
        e = self.base_env()
        e.update(env or {})
        res = subprocess.run(argv, env=e, capture_output=True, text=text, timeout=timeout)
        if check and res.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed ({res.returncode}): {res.stderr!r}")
        return res

    def xdotool(self, *args):
        return self.run_x(["xdotool", *args]).stdout

    def launch(self, app, args=(), lang=None, env=None, name="app", cwd=None, wrapper=()):
        """Starts the program under test with a clean environment.

        lang sets LANG and LC_ALL (default zh_CN.UTF-8 where that locale is
        built, else C.UTF-8); env adds or overrides variables (None removes);
        wrapper is put in front of the command (e.g. unshare ... for a faked
        uptime).  stdout and stderr go to NAME.stdout.log and NAME.stderr.log
        among the artifacts.
        """
        if lang is None:
            lang = DEFAULT_LANG if locale_available(DEFAULT_LANG) else "C.UTF-8"
        e = self.base_env()
        e.update({"QT_QPA_PLATFORM": "xcb", "LANG": lang, "LC_ALL": lang})
        if self.want_atspi:
            e["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        for k, v in (env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        n = len(self._apps)
        stem = name if n == 0 else f"{name}{n + 1}"
        out = self.artifacts / f"{stem}.stdout.log"
        err = self.artifacts / f"{stem}.stderr.log"
        with open(out, "wb") as fo, open(err, "wb") as fe:
            proc = subprocess.Popen([*wrapper, str(app), *args], env=e, stdin=subprocess.DEVNULL,
                                    stdout=fo, stderr=fe, cwd=cwd or str(self.home),
                                    start_new_session=True, preexec_fn=_die_with_parent)
        a = App(proc, out, err, str(app) if wrapper else None)
        self._apps.append(a)
        return a

    def artifact(self, name):
        return self.artifacts / name

    # -- X

    def x(self):
        return XConn(self.display, self.cookie)

    def _wm_ready(self):
        with self.x() as x:
            p = x.get_property(x.root, "_NET_SUPPORTING_WM_CHECK")
            if not p:
                return False
            check = p[2][0]
            q = x.get_property(check, "_NET_SUPPORTING_WM_CHECK")
            return bool(q and q[2][0] == check)

    def wayland(self, name="wayland-test"):
        """Starts a headless Wayland compositor (weston) in the session; returns what a
        program's environment needs to be its native Wayland client (no X display).
        Not the default name "wayland-0": GTK programs of the session would take that
        socket for their desktop's and leave the X server."""
        if not shutil.which("weston"):
            raise unittest.SkipTest("weston missing: run scripts/deps.sh test")
        self._spawn("weston", ["weston", "--backend=headless-backend.so", f"--socket={name}",
                               "--width=1280", "--height=800", "--idle-time=0"])
        wait_until(lambda: (self.runtime_dir / name).exists(), 10,
                   message="the Wayland compositor's socket")
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": name, "DISPLAY": None,
                "XAUTHORITY": None}

    def tray_owner(self):
        with self.x() as x:
            return x.selection_owner("_NET_SYSTEM_TRAY_S0")

    def screen_size(self):
        with self.x() as x:
            _, _, w, h = x.geometry(x.root)
        return w, h

    def work_area(self):
        """_NET_WORKAREA of desktop 0 as set by the window manager."""
        with self.x() as x:
            p = x.get_property(x.root, "_NET_WORKAREA")
        if not p:
            w, h = self.screen_size()
            return Rect(0, 0, w, h)
        return Rect(*p[2][:4])

    def windows(self):
        """Managed top-level windows (_NET_CLIENT_LIST), in mapping order."""
        with self.x() as x:
            p = x.get_property(x.root, "_NET_CLIENT_LIST")
        return [Window(self, w) for w in (p[2] if p else [])]

    def window_titles(self):
        out = []
        for w in self.windows():
            try:
                out.append((w, w.title()))
            except LookupError:
                pass
        return out

    def find_windows(self, title=None, title_re=None, pid=None):
        found = []
        for w, t in self.window_titles():
            try:
                if title is not None and t != title:
                    continue
                if title_re is not None and not re.search(title_re, t or ""):
                    continue
                if pid is not None and w.pid() != pid:
                    continue
            except LookupError:
                continue
            found.append(w)
        return found

    def wait_window(self, title=None, title_re=None, pid=None, timeout=10, mapped=True):
        """Waits for one managed window matching all the given criteria."""
        def find():
            for w in self.find_windows(title, title_re, pid):
                if not mapped or w.wm_state() == "normal":
                    return w
            return None

        crit = ", ".join(f"{k}={v!r}" for k, v in
                         (("title", title), ("title_re", title_re), ("pid", pid)) if v is not None)
        try:
            return wait_until(find, timeout, message=f"a window with {crit}")
        except WaitTimeout as exc:
            raise WaitTimeout(f"{exc}; windows: {self.window_titles()!r}") from None

    def popups(self):
        """Visible override-redirect windows on the screen (menus, tooltips), topmost last."""
        out = []
        sw, sh = self.screen_size()
        with self.x() as x:
            for w in x.children(x.root):
                try:
                    viewable, override = x.attributes(w)
                    gx, gy, gw, gh = x.geometry(w)
                except LookupError:
                    continue
                # Openbox keeps a 1x1 override-redirect window off screen.
                if viewable and override and gx + gw > 0 and gy + gh > 0 and gx < sw and gy < sh:
                    out.append(Window(self, w))
        return out

    def tray_icons(self):
        """Icons embedded in the notification area, found inside the dock's window."""
        def is_dock(w):
            try:
                return "_NET_WM_WINDOW_TYPE_DOCK" in w._atom_list("_NET_WM_WINDOW_TYPE", "")
            except LookupError:  # gone since it was listed (a box that just closed)
                return False
        docks = [w for w in self.windows() if is_dock(w)]
        found = []
        with self.x() as x:
            for dock in docks:
                stack = list(x.children(dock.id))
                while stack:
                    w = stack.pop()
                    try:
                        # Embedded clients carry _XEMBED_INFO; Qt also sets it
                        # on its top-levels, hence the search below the dock only.
                        if x.get_property(w, "_XEMBED_INFO") is not None:
                            if x.attributes(w)[0]:
                                found.append(Window(self, w))
                            continue
                        stack.extend(x.children(w))
                    except LookupError:
                        continue
        return found

    def active_window(self):
        with self.x() as x:
            p = x.get_property(x.root, "_NET_ACTIVE_WINDOW")
        return Window(self, p[2][0]) if p and p[2] and p[2][0] else None

    def screenshot(self, path=None):
        img = Image.from_ppm(self.run_x(
            ["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], text=False).stdout)
        if path:
            img.save(self.artifact(path))
        return img

    def type(self, text, delay=20):
        """Types text into the focused window through XTEST.

        A character missing from the keymap (e.g. CJK) makes xdotool remap a
        spare key for it; Qt misses such keys when they come quickly, so they
        are typed one at a time, slowly.
        """
        for run in re.findall(r"[\x20-\x7e]+|[^\x20-\x7e]", text):
            if run.isascii():
                self.xdotool("type", "--delay", str(delay), "--", run)
            else:
                self.xdotool("type", "--delay", "150", "--", run)
                time.sleep(0.15)

    def key(self, *keys, delay=40):
        """Presses keys such as 'Return', 'ctrl+a', 'alt+F4' in the focused window."""
        self.xdotool("key", "--delay", str(delay), "--", *keys)

    def move_mouse(self, x, y):
        # --sync waits for the pointer to move, which never happens when it is
        # already there (xdotool then stalls for about 15 s).
        here = dict(kv.split("=", 1) for kv in self.xdotool("getmouselocation", "--shell").split())
        if (int(here["X"]), int(here["Y"])) != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))

    def click(self, x, y, button=1, count=1):
        """Clicks at a point of the screen."""
        self.move_mouse(x, y)
        self.xdotool("click", "--repeat", str(count), "--delay", "80", str(button))

    # -- accessibility

    @property
    def a11y(self):
        if self._a11y is None:
            raise RuntimeError("this session was started without atspi=True")
        return self._a11y


# --------------------------------------------------------------------------
# Process helpers


def _read_line(fd, timeout, what):
    import select
    buf = b""
    deadline = time.monotonic() + timeout
    while not buf.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise WaitTimeout(f"timed out waiting for {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what}: the process ended first")
        buf += chunk
    return buf.decode().strip()


def _read_bus(proc):
    return _read_line(proc.stdout.fileno(), 10, "dbus-daemon to print its address")


def _end(proc, timeout=3):
    if proc.poll() is None:
        try:
            proc.terminate()
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
    if proc.stdout:
        proc.stdout.close()


def _reap(proc):
    try:
        proc.wait(3)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def _reap_children():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _remove_stale_temp_dirs():
    """Removes the folders of sessions whose test process was killed."""
    base = Path(tempfile.gettempdir())
    for d in base.glob(TEMP_PREFIX + "*"):
        try:
            owner = int((d / "owner.pid").read_text())
        except (OSError, ValueError):
            continue
        if not Path(f"/proc/{owner}").exists():
            shutil.rmtree(d, ignore_errors=True)


def _die_with_parent():
    """In the child before exec: SIGTERM when the test process dies, even by SIGKILL.

    Our children run in sessions of their own (a Ctrl+C on the terminal
    reaches only the test, which then tears down in order), so this is what
    ends them if the test process is killed outright.
    """
    ctypes.CDLL(None).prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG


_live_sessions = []


@atexit.register
def _stop_leftover_sessions():
    for s in list(_live_sessions):
        s._stop()


_subreaper = False


def _become_subreaper():
    """Orphans of our daemons become our children, so they can be reaped."""
    global _subreaper
    if not _subreaper:
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
        except (OSError, AttributeError):
            pass
        _subreaper = True


def _descendants(pid):
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                ppid = int(Path(f"/proc/{d}/stat").read_bytes().rsplit(b")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(d))
    out, stack = [], list(children.get(pid, []))
    while stack:
        p = stack.pop()
        out.append(p)
        stack.extend(children.get(p, []))
    return out


def _pids_with_env(needle):
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/environ", "rb") as f:
                data = f.read()
            with open(f"/proc/{d}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if state != b"Z" and needle in data.split(b"\0"):
            found.append(int(d))
    return found


# --------------------------------------------------------------------------
# AT-SPI: reading widgets through the accessibility bus


# AT-SPI role numbers (atspi-constants.h) that the tests look for.
ROLES = {
    "check box": 7, "dialog": 16, "filler": 26, "frame": 23, "label": 29,
    "menu": 33, "menu bar": 34, "menu item": 35, "panel": 39, "password text": 40,
    "push button": 43, "radio button": 44, "separator": 52, "spin button": 56,
    "status bar": 57, "text": 61, "window": 69, "application": 75, "alert": 2,
    "notification": 123, "entry": 79,
}
ROLE_NAMES = {v: k for k, v in ROLES.items()}

# AtspiStateType numbers.
STATES = {
    "active": 1, "armed": 2, "busy": 3, "checked": 4, "collapsed": 5, "defunct": 6,
    "editable": 7, "enabled": 8, "expandable": 9, "expanded": 10, "focusable": 11,
    "focused": 12, "has_tooltip": 13, "horizontal": 14, "iconified": 15, "modal": 16,
    "multi_line": 17, "multiselectable": 18, "opaque": 19, "pressed": 20,
    "resizable": 21, "selectable": 22, "selected": 23, "sensitive": 24, "showing": 25,
    "single_line": 26, "stale": 27, "transient": 28, "vertical": 29, "visible": 30,
    "manages_descendants": 31, "indeterminate": 32, "required": 33, "truncated": 34,
    "animated": 35, "invalid_entry": 36, "supports_autocompletion": 37,
    "selectable_text": 38, "is_default": 39, "visited": 40, "checkable": 41,
    "has_popup": 42, "read_only": 43,
}
STATE_NAMES = {v: k for k, v in STATES.items()}

_ATSPI_ROOT = "/org/a11y/atspi/accessible/root"
_IF_ACC = "org.a11y.atspi.Accessible"


class A11y:
    """Client of the session's accessibility bus, through Gio's D-Bus."""

    def __init__(self, session, launcher, conn, address):
        self.session, self.launcher, self.conn, self.address = session, launcher, conn, address

    @classmethod
    def start(cls, session):
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)  # gi's importer, under unittest
            from gi.repository import Gio, GLib  # only here: stdlib elsewhere
        env = session.base_env()
        env["GSETTINGS_BACKEND"] = "memory"  # else it has dconf started on the bus
        launcher = session._spawn("at-spi-bus-launcher", [ATSPI_LAUNCHER, "--launch-immediately"],
                                  env=env)
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        sbus = Gio.DBusConnection.new_for_address_sync(session.session_bus, flags, None, None)
        try:
            def address():
                r = sbus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                   None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NO_AUTO_START,
                                   2000, None)
                return r.unpack()[0]

            addr = wait_until(address, 10, message="the accessibility bus (org.a11y.Bus)")
            # Screen readers set this; programs that do not force their bridge
            # on look at it.
            sbus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                           "Set", GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                                         GLib.Variant("b", True))),
                           None, Gio.DBusCallFlags.NONE, 2000, None)
        finally:
            sbus.close_sync(None)
        conn = Gio.DBusConnection.new_for_address_sync(addr, flags, None, None)
        return cls(session, launcher, conn, addr)

    def close(self):
        try:
            self.conn.close_sync(None)
        except Exception:  # noqa: BLE001
            pass

    def call(self, bus_name, path, iface, method, args=None, signature=None, timeout=3000):
        from gi.repository import GLib, Gio
        params = GLib.Variant(signature, args) if signature else None
        r = self.conn.call_sync(bus_name, path, iface, method, params, None,
                                Gio.DBusCallFlags.NO_AUTO_START, timeout, None)
        return r.unpack()

    def get(self, bus_name, path, iface, prop):
        return self.call(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                         (iface, prop), "(ss)")[0]

    def _pid_of(self, bus_name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", (bus_name,), "(s)")[0]

    def apps(self):
        """Application roots registered with the registry."""
        kids = self.call("org.a11y.atspi.Registry", _ATSPI_ROOT, _IF_ACC, "GetChildren")[0]
        return [Accessible(self, b, p) for b, p in kids]

    def app(self, pid, timeout=10):
        """The application root of process pid, once it has registered."""
        def find():
            for a in self.apps():
                try:
                    if self._pid_of(a.bus_name) == pid:
                        return a
                except Exception:  # noqa: BLE001 - an app that just left
                    continue
            return None

        return wait_until(find, timeout, message=f"process {pid} on the accessibility bus")


class Accessible:
    """One object of a program's accessibility tree."""

    def __init__(self, a11y, bus_name, path):
        self.a11y, self.bus_name, self.path = a11y, bus_name, path
        self._interfaces = None

    def __repr__(self):
        try:
            return f"<Accessible {self.role_name()} {self.name()!r}>"
        except Exception:  # noqa: BLE001
            return f"<Accessible {self.bus_name}{self.path} (gone)>"

    def __eq__(self, other):
        return (isinstance(other, Accessible)
                and (self.bus_name, self.path) == (other.bus_name, other.path))

    def __hash__(self):
        return hash((self.bus_name, self.path))

    def _call(self, iface, method, args=None, signature=None):
        return self.a11y.call(self.bus_name, self.path, iface, method, args, signature)

    def _get(self, iface, prop):
        return self.a11y.get(self.bus_name, self.path, iface, prop)

    def name(self):
        return self._get(_IF_ACC, "Name")

    def description(self):
        return self._get(_IF_ACC, "Description")

    def role(self):
        return self._call(_IF_ACC, "GetRole")[0]

    def role_name(self):
        return ROLE_NAMES.get(self.role()) or self._call(_IF_ACC, "GetRoleName")[0]

    def states(self):
        bits = self._call(_IF_ACC, "GetState")[0]
        out = set()
        for word, value in enumerate(bits):
            for b in range(32):
                if value & (1 << b):
                    n = word * 32 + b
                    out.add(STATE_NAMES.get(n, n))
        return out

    def enabled(self):
        return "enabled" in self.states()

    def showing(self):
        return "showing" in self.states()

    def attributes(self):
        return self._call(_IF_ACC, "GetAttributes")[0]

    def interfaces(self):
        # Fixed for the object's life, and asked for by every text() call.
        if self._interfaces is None:
            self._interfaces = self._call(_IF_ACC, "GetInterfaces")[0]
        return self._interfaces

    def children(self):
        return [Accessible(self.a11y, b, p)
                for b, p in self._call(_IF_ACC, "GetChildren")[0]]

    def parent(self):
        b, p = self._get(_IF_ACC, "Parent")
        return Accessible(self.a11y, b, p)

    def text(self):
        """The widget's text: the Text interface where there is one, else its name."""
        if "org.a11y.atspi.Text" in self.interfaces():
            return self._call("org.a11y.atspi.Text", "GetText", (0, -1), "(ii)")[0]
        return self.name()

    def extents(self):
        """Rect on the screen.

        Qt 6.4 answers the window-relative variant with a wrong size (the
        window's position added to width and height), so only screen
        coordinates are asked for; see extents_in() for window-relative ones.
        """
        return Rect(*self._call("org.a11y.atspi.Component", "GetExtents", (0,), "(u)")[0])

    def extents_in(self, window):
        """Rect relative to the client area of an X Window (harness.Window)."""
        r, g = self.extents(), window.geometry()
        return Rect(r.x - g.x, r.y - g.y, r.width, r.height)

    def actions(self):
        n = self._get("org.a11y.atspi.Action", "NActions")
        return [self._call("org.a11y.atspi.Action", "GetName", (i,), "(i)")[0] for i in range(n)]

    def _action_index(self, name):
        acts = self.actions()
        if name not in acts:
            raise LookupError(f"{self!r} has no action {name!r} (has {acts})")
        return acts.index(name)

    def do_action(self, name):
        """Performs the named action (e.g. 'Press', 'SetFocus')."""
        return self._call("org.a11y.atspi.Action", "DoAction", (self._action_index(name),),
                          "(i)")[0]

    def press_without_reply(self, name="Press"):
        """Performs the named action without waiting for the reply: Qt answers only when
        the slot returns, and a slot that shows a message box returns when it closes."""
        index = self._action_index(name)
        try:
            self.a11y.call(self.bus_name, self.path, "org.a11y.atspi.Action", "DoAction",
                           (index,), "(i)", timeout=200)
        except Exception as exc:  # noqa: BLE001 - a timeout is the expected outcome
            if "Timeout" not in str(exc):
                raise

    def set_text(self, text):
        """Replaces an editable text's contents, as an assistive tool would."""
        ok = self._call("org.a11y.atspi.EditableText", "SetTextContents", (text,), "(s)")[0]
        if not ok:
            raise RuntimeError(f"{self!r} refused the text {text!r}")

    def walk(self):
        """This object and all below it, depth first, in child order."""
        stack = [self]
        while stack:
            node = stack.pop()
            yield node
            try:
                stack.extend(reversed(node.children()))
            except Exception:  # noqa: BLE001 - a node that went away meanwhile
                continue

    def find_all(self, role=None, name=None, name_re=None, text_re=None, description=None,
                 predicate=None):
        """Descendants matching all the given criteria.

        role is a name from ROLES ('label', 'push button', 'text', ...).
        """
        want = ROLES[role] if isinstance(role, str) else role
        out = []
        for node in self.walk():
            try:
                if want is not None and node.role() != want:
                    continue
                if name is not None and node.name() != name:
                    continue
                if name_re is not None and not re.search(name_re, node.name()):
                    continue
                if description is not None and node.description() != description:
                    continue
                if text_re is not None and not re.search(text_re, node.text()):
                    continue
                if predicate is not None and not predicate(node):
                    continue
            except Exception:  # noqa: BLE001
                continue
            out.append(node)
        return out

    def find(self, timeout=0, **criteria):
        """The one descendant matching criteria (see find_all); waits up to timeout."""
        def one():
            hits = self.find_all(**criteria)
            if len(hits) > 1:
                raise WaitTimeout(f"{len(hits)} objects match {criteria}: {hits}")
            return hits[0] if hits else None

        if timeout:
            return wait_until(one, timeout, message=f"an accessible with {criteria}")
        hit = one()
        if hit is None:
            raise NotFound(f"no accessible with {criteria} under {self!r}")
        return hit

    def dump(self, depth=0, out=None):
        """The tree below as indented text, for failure messages and exploring."""
        lines = out if out is not None else []
        try:
            ext = self.extents() if "org.a11y.atspi.Component" in self.interfaces() else ()
            lines.append(f"{'  ' * depth}{self.role_name()} name={self.name()!r} "
                         f"desc={self.description()!r} text={self.text()!r} "
                         f"at={tuple(ext)} states={sorted(map(str, self.states()))}")
            for c in self.children():
                c.dump(depth + 1, lines)
        except Exception as exc:  # noqa: BLE001
            lines.append(f"{'  ' * depth}<gone: {exc}>")
        return "\n".join(lines) if out is None else lines


# --------------------------------------------------------------------------
# Runner


options = argparse.Namespace(app=None, artifacts=None)


def main(extra_args=None):
    """Entry point of a test module: --app PATH --artifacts DIR, then unittest.

    extra_args: list of (flag, kwargs) for argparse, e.g.
    [("--title", {"default": "..."})]; they end up on harness.options.
    """
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--app", default=os.environ.get("TIKMARA_E2E_APP"),
                        help="program under test")
    parser.add_argument("--artifacts", default=os.environ.get("TIKMARA_E2E_ARTIFACTS"),
                        help="folder for screenshots and logs")
    for flag, kw in extra_args or []:
        parser.add_argument(flag, **kw)
    ns, rest = parser.parse_known_args()
    if not ns.app:
        parser.error("--app PATH is required (or TIKMARA_E2E_APP)")
    ns.app = str(Path(ns.app).resolve())
    if not os.access(ns.app, os.X_OK):
        parser.error(f"--app {ns.app}: not an executable file")
    if ns.artifacts:
        ns.artifacts = str(Path(ns.artifacts).resolve())
        Path(ns.artifacts).mkdir(parents=True, exist_ok=True)
    vars(options).update(vars(ns))
    # A runner's SIGTERM (e.g. a ctest timeout) ends the run like Ctrl+C, so
    # that the sessions' teardown still runs.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _interrupt)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


def _interrupt(signum, _frame):
    raise KeyboardInterrupt(signal.Signals(signum).name)


def class_session(cls, **kwargs):
    """A session (Session's keywords) for all cases of a test class, with the
    --artifacts folder, ended after the class's last case."""
    session = Session(artifacts=options.artifacts, **kwargs)
    session.__enter__()
    cls.addClassCleanup(session.__exit__, None, None, None)
    return session


def require_default_lang():
    """A module's setUpModule when its cases read the program's Chinese texts."""
    if not locale_available(DEFAULT_LANG):
        raise unittest.SkipTest(f"locale {DEFAULT_LANG} missing: run scripts/deps.sh test")


def artifacts_dir(name):
    """A sub-folder of --artifacts for one test (None without --artifacts)."""
    if not options.artifacts:
        return None
    d = Path(options.artifacts) / name
    d.mkdir(parents=True, exist_ok=True)
    return d
