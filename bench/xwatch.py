"""Watches a session's X server for new windows and for what is drawn into them.

The benchmarks need to know, to the millisecond and without asking the program
anything, when its window first shows its content and when a given part of it
is repainted (a tick of the stopwatch, a field turning grey when a feature
starts, a message box coming up). The X server can tell: the DAMAGE extension
reports every rectangle drawn into a window. One thread reads those events
from a connection of its own and stamps them with CLOCK_MONOTONIC on arrival;
the program under test does no extra work for it.
"""

import ctypes
import select
import struct
import threading
import time
from collections import namedtuple

import harness
from harness import _Xlib

def share_xlib_between_threads():
    """Call before any other use of Xlib when sessions are driven from several threads."""
    _Xlib.lib().XInitThreads()


Damage = namedtuple("Damage", "t x y width height")

_CREATE_NOTIFY, _DESTROY_NOTIFY, _MAP_NOTIFY = 16, 17, 19
_STRUCTURE_NOTIFY_MASK = 1 << 17
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_REPORT_RAW_RECTANGLES = 0


def click(session, button=1):
    """Presses and releases a mouse button where the pointer is, through XTEST on a
    connection of its own; returns the CLOCK_MONOTONIC times just before the press
    and just after the server has taken the release."""
    xtst = ctypes.CDLL("libXtst.so.6")
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    with session.x() as x:
        t = time.monotonic()
        xtst.XTestFakeButtonEvent(x.dpy, button, 1, 0)
        xtst.XTestFakeButtonEvent(x.dpy, button, 0, 0)
        x.lib.XSync(x.dpy, 0)  # a round trip: both events have been processed
        return t, time.monotonic()


class Tracked:
    """A top-level window seen being created."""

    def __init__(self, xid, created):
        self.xid, self.created = xid, created
        self.mapped = None  # first MapNotify
        self.visible = None  # first drawing after it was mapped
        self.destroyed = None
        self.damages = []
        self.damage = None  # the DAMAGE object, while drawing is reported


def _intersects(d, rect):
    x, y, w, h = rect
    return d.x < x + w and x < d.x + d.width and d.y < y + h and y < d.y + d.height


class XWatch:
    def __init__(self, session):
        self.lib = lib = _Xlib.lib()
        vp, ul = ctypes.c_void_p, ctypes.c_ulong
        lib.XPending.argtypes = [vp]
        lib.XNextEvent.argtypes = [vp, vp]
        lib.XConnectionNumber.argtypes = [vp]
        lib.XSelectInput.argtypes = [vp, ul, ctypes.c_long]
        self.xd = ctypes.CDLL("libXdamage.so.1")
        self.xd.XDamageQueryExtension.argtypes = [vp, ctypes.POINTER(ctypes.c_int),
                                                  ctypes.POINTER(ctypes.c_int)]
        self.xd.XDamageCreate.restype = ul
        self.xd.XDamageCreate.argtypes = [vp, ul, ctypes.c_int]
        self.xd.XDamageDestroy.argtypes = [vp, ul]

        # Kept open for the watcher's life, closed by close().
        self.conn = harness.XConn(session.display, session.cookie)
        self.dpy, self.root = self.conn.dpy, self.conn.root
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.xd.XDamageQueryExtension(self.dpy, ctypes.byref(event_base),
                                             ctypes.byref(error_base)):
            raise OSError("the X server has no DAMAGE extension")
        self.damage_event = event_base.value  # XDamageNotify is the first of its events
        lib.XSelectInput(self.dpy, self.root, _SUBSTRUCTURE_NOTIFY_MASK)
        lib.XSync(self.dpy, 0)

        self.windows = {}
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self._stop = False
        self._thread = threading.Thread(target=self._run, name="xwatch", daemon=True)
        self._thread.start()

    def close(self):
        self._stop = True
        self._thread.join(2)
        self.conn.__exit__(None, None, None)

    # -- the reader thread (the only one that uses self.dpy)

    def _run(self):
        fd = self.lib.XConnectionNumber(self.dpy)
        buf = (ctypes.c_long * 24)()
        while not self._stop:
            while self.lib.XPending(self.dpy):
                self.lib.XNextEvent(self.dpy, buf)
                self._handle(bytes(buf), time.monotonic())
            select.select([fd], [], [], 0.1)

    def _handle(self, ev, t):
        etype = struct.unpack_from("i", ev, 0)[0] & 0x7F
        if etype == self.damage_event:
            drawable = struct.unpack_from("L", ev, 32)[0]
            x, y, w, h = struct.unpack_from("hhHH", ev, 64)
            with self.changed:
                win = self.windows.get(drawable)
                if win is not None:
                    win.damages.append(Damage(t, x, y, w, h))
                    if win.mapped is not None and win.visible is None:
                        win.visible = t
                    self.changed.notify_all()
        elif etype == _CREATE_NOTIFY:
            parent, xid = struct.unpack_from("LL", ev, 32)
            override = struct.unpack_from("i", ev, 68)[0]
            if parent == self.root and not override:
                # Selected before the window can be mapped: the program still has to
                # set its properties and the window manager to frame it.
                self.lib.XSelectInput(self.dpy, xid, _STRUCTURE_NOTIFY_MASK)
                win = Tracked(xid, t)
                win.damage = self.xd.XDamageCreate(self.dpy, xid, _REPORT_RAW_RECTANGLES)
                with self.changed:
                    self.windows[xid] = win
        elif etype == _MAP_NOTIFY:
            xid = struct.unpack_from("L", ev, 40)[0]
            with self.changed:
                win = self.windows.get(xid)
                if win is not None and win.mapped is None:
                    win.mapped = t
                    self.changed.notify_all()
        elif etype == _DESTROY_NOTIFY:
            xid = struct.unpack_from("L", ev, 40)[0]
            with self.changed:
                win = self.windows.get(xid)
                if win is not None:
                    win.destroyed = t

    # -- queries from the benchmark's thread

    def wait(self, predicate, timeout):
        """Waits until predicate() (called under the lock) is true; returns its value."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                value = predicate()
                left = deadline - time.monotonic()
                if value or left <= 0:
                    return value
                self.changed.wait(min(left, 0.05))

    def first_visible(self, since, owner, timeout=10.0):
        """The first window created after since that owner(xid) accepts and that got
        drawn into after being mapped."""
        rejected = set()

        def find():
            for win in sorted(self.windows.values(), key=lambda w: w.created):
                if win.created < since or win.visible is None or win.xid in rejected:
                    continue
                # owner() asks the X server over another connection; quick enough here.
                if owner(win.xid):
                    return win
                rejected.add(win.xid)
            return None

        return self.wait(find, timeout)

    def damage_in(self, xid, rect, after, timeout=1.0):
        """Time of the first drawing after `after` that touches rect (client coordinates)."""
        def find():
            win = self.windows.get(xid)
            for d in win.damages if win else ():
                if d.t > after and _intersects(d, rect):
                    return d.t
            return None

        return self.wait(find, timeout)

    def damages_in(self, xid, rect, after):
        with self.lock:
            win = self.windows.get(xid)
            return [d.t for d in (win.damages if win else ())
                    if d.t > after and _intersects(d, rect)]

    def report_drawing(self, xid, on):
        """Switches the reports of drawing into a window on or off.

        Off while costs are measured: each report makes the X server send an event
        to this process, and the server then competes a little more with the program
        for the CPU it runs on (seen as preemptions of the program).
        """
        with self.lock:
            win = self.windows.get(xid)
            if win is None or (win.damage is not None) == on:
                return
            if on:
                win.damage = self.xd.XDamageCreate(self.dpy, xid, _REPORT_RAW_RECTANGLES)
            else:
                self.xd.XDamageDestroy(self.dpy, win.damage)
                win.damage = None
            self.lib.XFlush(self.dpy)

    def forget_before(self, t):
        """Drops windows destroyed before t, so that long runs do not pile them up."""
        with self.lock:
            for xid in [x for x, w in self.windows.items() if w.destroyed and w.destroyed < t]:
                del self.windows[xid]
