"""Prints one line, "bell", for every bell the X server rings (XkbBellNotify).

Started with DISPLAY and XAUTHORITY of the server to watch; prints "ready" once
it listens, and runs until it is ended. Only the standard library and libX11.
"""

import ctypes
import ctypes.util
import sys

XKB_USE_CORE_KBD = 0x100
XKB_BELL_NOTIFY = 8
XKB_BELL_NOTIFY_MASK = 1 << 8


class XkbAnyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("time", ctypes.c_ulong),
        ("xkb_type", ctypes.c_int),
        ("device", ctypes.c_uint),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("any", XkbAnyEvent), ("pad", ctypes.c_long * 24)]


def main():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
    x.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    opcode, event_base, error_base = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    major, minor = ctypes.c_int(1), ctypes.c_int(0)
    if not x.XkbQueryExtension(dpy, ctypes.byref(opcode), ctypes.byref(event_base),
                               ctypes.byref(error_base), ctypes.byref(major),
                               ctypes.byref(minor)):
        sys.exit("no XKB on this server")
    x.XkbSelectEvents(dpy, XKB_USE_CORE_KBD, XKB_BELL_NOTIFY_MASK, XKB_BELL_NOTIFY_MASK)
    x.XSync(dpy, 0)
    print("ready", flush=True)
    event = XEvent()
    while True:
        x.XNextEvent(dpy, ctypes.byref(event))
        if event.any.type == event_base.value and event.any.xkb_type == XKB_BELL_NOTIFY:
            print("bell", flush=True)


if __name__ == "__main__":
    main()
