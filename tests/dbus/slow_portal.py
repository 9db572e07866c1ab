"""A desktop portal's Inhibit interface as the real one names and answers things.

Request objects are named after the caller's bus name and its handle_token; the
monitor's Response is sent before CreateMonitor returns (a portal may do either);
Inhibit answers only INHIBIT_DELAY seconds after it was called, as a portal whose
backend is slow. Commands on standard input: "query-end" and "running" emit
StateChanged for the monitor's session. Standard output says what happened, a line
each: "monitor SESSION", "inhibit", "inhibit-answered PATH",
"query-end-response SECONDS" (since the last query-end), "closed PATH".

    /usr/bin/python3 slow_portal.py INHIBIT_DELAY   (on DBUS_SESSION_BUS_ADDRESS)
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


def say(line):
    print(line, flush=True)


def request_path(sender, token):
    return f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        say(f"closed {self._object_path}")
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, delay):
        super().__init__(bus, PATH)
        self.bus = bus
        self.delay = delay
        self.session = None
        self.asked_at = None
        self.inhibits = 0

    @dbus.service.method(IFACE, in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateMonitor(self, window, options, sender):
        path = request_path(sender, options["handle_token"])
        self.session = (f"{PATH}/session/{sender[1:].replace('.', '_')}/"
                        f"{options['session_handle_token']}")
        request = Request(self.bus, path)
        request.Response(dbus.UInt32(0), {"session_handle": self.session})
        say(f"monitor {self.session}")
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature="sua{sv}", out_signature="o",
                         sender_keyword="sender", async_callbacks=("reply", "error"))
    def Inhibit(self, window, flags, options, sender, reply, error):
        self.inhibits += 1
        path = request_path(sender, f"inhibit{self.inhibits}")
        say("inhibit")

        def answer():
            Request(self.bus, path)
            say(f"inhibit-answered {path}")
            reply(dbus.ObjectPath(path))
            return False

        GLib.timeout_add(int(self.delay * 1000), answer)

    @dbus.service.method(IFACE, in_signature="o", out_signature="")
    def QueryEndResponse(self, session):
        if session == self.session and self.asked_at is not None:
            say(f"query-end-response {time.monotonic() - self.asked_at:.3f}")

    @dbus.service.signal(IFACE, signature="oa{sv}")
    def StateChanged(self, session, state):
        pass

    def command(self, line):
        if line == "query-end":
            self.asked_at = time.monotonic()
            self.StateChanged(dbus.ObjectPath(self.session), {"session-state": dbus.UInt32(2)})
        elif line == "running":
            self.StateChanged(dbus.ObjectPath(self.session), {"session-state": dbus.UInt32(1)})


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
