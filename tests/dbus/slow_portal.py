"""A desktop portal's Inhibit interface in the order the real one answers.

Request objects are named after the caller's unique bus name (its colon dropped, dots
as underscores) and the handle_token it gave. Every method replies at once; what the
request asked for comes later, in the Response signal of its request object: the
monitor's session 50 ms after CreateMonitor's reply, and an inhibitor RESPONSE_DELAY
seconds after Inhibit's reply (the backend's round trip to the session manager). Only
then is the inhibitor in force. Closing a request before its Response withdraws it.

Commands on standard input:
  query-end | running   StateChanged for the monitor's session
  refuse                the next Inhibit ends with Response 2 (not held)
  close-session         the portal closes the monitor's session (its Closed signal)
Standard output, a line each: "monitor SESSION", "inhibit PATH", "held PATH",
"refused PATH", "query-end-response SECONDS" (since the last query-end), "closed PATH"
(a request closed by the caller), "withdrawn PATH" (closed before its Response),
"session-closed SESSION" (by the caller).

    /usr/bin/python3 slow_portal.py RESPONSE_DELAY   (on DBUS_SESSION_BUS_ADDRESS)
"""

import os
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Inhibit"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"


def say(line):
    print(line, flush=True)


def caller(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.pending = None  # the GLib source of a Response still to come

    def respond(self, delay, response, results, then=None):
        def send():
            self.pending = None
            self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            if response != 0:
                self.remove_from_connection()
            if then:
                then()
            return False

        self.pending = GLib.timeout_add(int(delay * 1000), send)

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        if self.pending is not None:
            GLib.source_remove(self.pending)
            self.pending = None
            say(f"withdrawn {self.path}")
        else:
            say(f"closed {self.path}")
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        say(f"session-closed {self.path}")
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, delay):
        super().__init__(bus, PATH)
        self.bus = bus
        self.delay = delay
        self.session = None
        self.asked_at = None
        self.refuse = False

    @dbus.service.method(IFACE, in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateMonitor(self, window, options, sender):
        path = f"{PATH}/request/{caller(sender)}/{options['handle_token']}"
        session_path = f"{PATH}/session/{caller(sender)}/{options['session_handle_token']}"
        request = Request(self.bus, path)

        def started():
            self.session = Session(self.bus, session_path)
            say(f"monitor {session_path}")

        request.respond(0.05, 0, {"session_handle": dbus.ObjectPath(session_path)}, started)
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature="sua{sv}", out_signature="o",
                         sender_keyword="sender")
    def Inhibit(self, window, flags, options, sender):
        token = options.get("handle_token", "t")
        path = f"{PATH}/request/{caller(sender)}/{token}"
        request = Request(self.bus, path)
        say(f"inhibit {path}")
        if self.refuse:
            self.refuse = False
            request.respond(self.delay, 2, {}, lambda: say(f"refused {path}"))
        else:
            request.respond(self.delay, 0, {}, lambda: say(f"held {path}"))
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature="o", out_signature="")
    def QueryEndResponse(self, session):
        if self.session and session == self.session.path and self.asked_at is not None:
            say(f"query-end-response {time.monotonic() - self.asked_at:.3f}")

    @dbus.service.signal(IFACE, signature="oa{sv}")
    def StateChanged(self, session, state):
        pass

    def command(self, line):
        if line == "query-end":
            self.asked_at = time.monotonic()
            self.state(2)
        elif line == "running":
            self.state(1)
        elif line == "refuse":
            self.refuse = True
        elif line == "close-session":
            session, self.session = self.session, None
            session.Closed({})
            session.remove_from_connection()

    def state(self, value):
        self.StateChanged(dbus.ObjectPath(self.session.path),
                          {"session-state": dbus.UInt32(value)})


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, float(sys.argv[1]))
    name = dbus.service.BusName(NAME, bus)  # held while it runs: released when collected
    loop = GLib.MainLoop()

    def on_input(fd, _condition):
        line = os.read(fd, 4096)
        if not line:
            loop.quit()
            return False
        for command in line.decode().split():
            portal.command(command)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    loop.run()
    del name


if __name__ == "__main__":
    main()
