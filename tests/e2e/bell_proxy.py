"""A Wayland compositor's bell for a compositor that has none: a proxy between the
clients and the compositor that adds the global xdg_system_bell_v1 to every registry
and prints each request made on it. Everything else passes through unchanged.

    bell_proxy.py --listen SOCKET --upstream SOCKET

Prints "ready" once it listens, then per bell request one line:

    bind id=N
    ring surface=N title=TITLE     (title of the toplevel on that surface, or "-";
    ring surface=none               surface none when the client passed none)
    destroy id=N

The compositor never sees the bell: the client's bind becomes a wl_display.sync on
the same new id (the server expects new ids without gaps), whose done event and
delete_id are kept from the client. To name the surface that a ring is for, the proxy
follows the requests that make surfaces and toplevels and set titles.
"""

import argparse
import array
import os
import socket
import struct
import sys
import threading

BELL_INTERFACE = "xdg_system_bell_v1"
BELL_NAME = 0x7FFF0001  # a registry name the compositor will not use
MAX_FDS = 28  # per message, as libwayland allows


def header(obj, opcode, size):
    return struct.pack("<II", obj, (size << 16) | opcode)


def wl_string(text):
    raw = text.encode() + b"\0"
    return struct.pack("<I", len(raw)) + raw + b"\0" * (-len(raw) % 4)


def read_string(body, pos):
    (n,) = struct.unpack_from("<I", body, pos)
    text = body[pos + 4:pos + 4 + n - 1].decode(errors="replace")
    return text, pos + 4 + n + (-n % 4)


def messages(buf):
    """Splits off the complete messages at the start of buf: (list, rest)."""
    out, pos = [], 0
    while len(buf) - pos >= 8:
        obj, word = struct.unpack_from("<II", buf, pos)
        size = word >> 16
        if size < 8 or len(buf) - pos < size:
            break
        out.append((obj, word & 0xFFFF, bytes(buf[pos + 8:pos + size])))
        pos += size
    return out, buf[pos:]


def log(line):
    print(line, flush=True)


class Connection:
    """One client and its own connection to the compositor."""

    def __init__(self, client, upstream):
        self.client, self.upstream = client, upstream
        self.client_lock = threading.Lock()
        self.kind = {}  # object id -> what the proxy follows it as
        self.surface_of = {}  # xdg_surface or toplevel id -> wl_surface id
        self.title = {}  # wl_surface id -> title of its toplevel
        self.hidden_syncs = set()  # ids whose sync answer the client must not see

    def run(self):
        threads = [threading.Thread(target=self.pump, args=(self.client, self.upstream,
                                                             self.request), daemon=True),
                   threading.Thread(target=self.pump, args=(self.upstream, self.client,
                                                             self.event), daemon=True)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    def send(self, sock, data, fds):
        if sock is self.client:
            with self.client_lock:
                self._send(sock, data, fds)
        else:
            self._send(sock, data, fds)

    @staticmethod
    def _send(sock, data, fds):
        while fds:
            batch, fds[:] = fds[:MAX_FDS], fds[MAX_FDS:]
            sent = sock.sendmsg([data[:1] if data else b""],
                                [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", batch))])
            data = data[sent:]
            for fd in batch:
                os.close(fd)
        if data:
            sock.sendall(data)

    def pump(self, src, dst, handle):
        buf, fds = b"", []
        try:
            while True:
                data, anc, _, _ = src.recvmsg(65536, socket.CMSG_SPACE(4 * MAX_FDS))
                for level, kind, payload in anc:
                    if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                        fds.extend(array.array("i", payload[:len(payload) // 4 * 4]))
                if not data:
                    break
                msgs, buf = messages(buf + data)
                out = b"".join(handle(*m) for m in msgs)
                if out:
                    # Descriptors go no later than the bytes of the message they belong to
                    # (and only with bytes: a stream socket drops them alone).
                    self.send(dst, out, fds)
        except OSError:
            pass
        for sock in (self.client, self.upstream):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def made(self, obj, kind):
        self.kind[obj] = kind
        self.surface_of.pop(obj, None)
        self.title.pop(obj, None)

    def request(self, obj, opcode, body):
        """A client's request: what goes on to the compositor instead of it."""
        raw = header(obj, opcode, 8 + len(body)) + body
        kind = self.kind.get(obj)
        if obj == 1 and opcode == 1:  # wl_display.get_registry(new_id)
            (new,) = struct.unpack_from("<I", body)
            self.made(new, "registry")
            # Our global first: the registry's own events follow the forwarded request.
            ev = struct.pack("<I", BELL_NAME) + wl_string(BELL_INTERFACE) + struct.pack("<I", 1)
            self.send(self.client, header(new, 0, 8 + len(ev)) + ev, [])
        elif kind == "registry" and opcode == 0:  # bind(name, interface, version, new_id)
            (name,) = struct.unpack_from("<I", body)
            interface, pos = read_string(body, 4)
            _version, new = struct.unpack_from("<II", body, pos)
            if name == BELL_NAME:
                self.made(new, "bell")
                self.hidden_syncs.add(new)
                log(f"bind id={new}")
                return header(1, 0, 12) + struct.pack("<I", new)  # wl_display.sync(new)
            self.made(new, interface)
        elif kind == "wl_compositor" and opcode == 0:  # create_surface(new_id)
            self.made(struct.unpack_from("<I", body)[0], "wl_surface")
        elif kind == "xdg_wm_base" and opcode == 2:  # get_xdg_surface(new_id, surface)
            new, surface = struct.unpack_from("<II", body)
            self.made(new, "xdg_surface")
            self.surface_of[new] = surface
        elif kind == "xdg_surface" and opcode == 1:  # get_toplevel(new_id)
            (new,) = struct.unpack_from("<I", body)
            self.made(new, "xdg_toplevel")
            self.surface_of[new] = self.surface_of.get(obj)
        elif kind == "xdg_toplevel" and opcode == 2:  # set_title(string)
            self.title[self.surface_of.get(obj)] = read_string(body, 0)[0]
        elif kind == "bell":
            if opcode == 1:  # ring(surface)
                (surface,) = struct.unpack_from("<I", body)
                if surface:
                    log(f"ring surface={surface} title={self.title.get(surface, '-')}")
                else:
                    log("ring surface=none")
            elif opcode == 0:  # destroy: the compositor would answer with delete_id
                log(f"destroy id={obj}")
                del self.kind[obj]
                ev = struct.pack("<I", obj)
                self.send(self.client, header(1, 1, 12) + ev, [])
            return b""
        return raw

    def event(self, obj, opcode, body):
        """A compositor's event: what goes on to the client instead of it."""
        if obj in self.hidden_syncs and opcode == 0:  # wl_callback.done
            return b""
        if obj == 1 and opcode == 1:  # wl_display.delete_id(id)
            (gone,) = struct.unpack_from("<I", body)
            if gone in self.hidden_syncs:
                self.hidden_syncs.discard(gone)
                return b""
        return header(obj, opcode, 8 + len(body)) + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True)
    parser.add_argument("--upstream", required=True)
    args = parser.parse_args()
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(args.listen)
    server.listen(8)
    log("ready")
    while True:
        client, _ = server.accept()
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            upstream.connect(args.upstream)
        except OSError as exc:
            print(f"bell_proxy: cannot reach the compositor: {exc}", file=sys.stderr, flush=True)
            client.close()
            continue
        threading.Thread(target=Connection(client, upstream).run, daemon=True).start()


if __name__ == "__main__":
    main()
