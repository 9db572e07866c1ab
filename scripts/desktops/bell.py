#!/usr/bin/env python3
"""The countdown's end heard on a real desktop: one case of the real-desktop suite.

A one-second countdown through AT-SPI (the seconds field set to 1, 开始倒计时 pressed, as
the e2e tests do), up to its end box, and what rang:
  - Wayland, the compositor offers xdg_system_bell_v1 (GNOME 47 and later, KWin 6.1 and
    later): the program sends xdg_system_bell_v1.ring for its main window's surface, read
    from its own protocol log (WAYLAND_DEBUG=client in its environment);
  - Wayland without it: the program plays the sound theme's bell-window-system event, a
    stream on the session's sound server (a private PulseAudio with a null sink is
    started in the session where none answers);
  - X11: the X bell (XkbBellNotify, tests/e2e/xkb_bell.py).
Where the compositor or window manager plays the bell itself, the stream it opens on the
same sound server is reported too (what a user hears), but the row's verdict is the
program's part only.

The Debian packages it needs beyond the desktop's: bell.sh --packages.

    bell.py check --desktop "GNOME 48" --session Wayland|X11 --out DIR [--expect ring|sound]
        in a running session: WAYLAND_DISPLAY or DISPLAY, DBUS_SESSION_BUS_ADDRESS and
        XDG_RUNTIME_DIR from this process's environment; the program is /usr/bin/tikmara
    bell.py gnome|plasma OUT [--only wayland|x11]
        the desktop's sessions started by its runner's own code (gnome-run.py,
        plasma-run.py beside this file), the case run in each, the sessions ended

One ROW line per case on standard output (the suite's format), the rest on standard error.
"""

import argparse
import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import desklib  # noqa: E402
from desklib import Processes, Program, log, row, wait_until, WaitTimeout  # noqa: E402
from desklib import tikmara_ui  # noqa: E402

EVENT = "bell-window-system"
CASE = "countdown bell"
XKB_BELL = desklib.TREE / "tests" / "e2e" / "xkb_bell.py"
# Protocol log lines of libwayland (1.22 and earlier write iface@id, later iface#id).
OBJ = r"([A-Za-z0-9_]+)[@#](\d+)"
SENT = re.compile(r"\s->\s" + OBJ + r"\.(\w+)\((.*)\)\s*$")
GLOBAL = re.compile(r'wl_registry[@#]\d+\.global\((\d+), "xdg_system_bell_v1", (\d+)\)')


# --------------------------------------------------------------------------
# The sound server


class Pulse:
    """The session's sound server (started, private, with a null sink, where none
    answers at XDG_RUNTIME_DIR), and every sink input seen on it while watched."""

    def __init__(self, procs, env, workdir):
        self.env = {k: env[k] for k in ("HOME", "PATH", "XDG_RUNTIME_DIR", "LANG") if k in env}
        self.env["LANG"] = "C"
        self.started = False
        if self.pactl("info").returncode != 0:
            script = Path(workdir) / "pulse.pa"
            script.write_text("load-module module-null-sink sink_name=silence\n"
                              "load-module module-native-protocol-unix auth-anonymous=1\n")
            procs.spawn("pulseaudio", ["pulseaudio", "--daemonize=no", "-n", "-F", str(script),
                                       "--exit-idle-time=-1", "--use-pid-file=no",
                                       "--disable-shm=yes", "--log-target=stderr"], self.env)
            wait_until(lambda: self.pactl("info").returncode == 0, 15,
                       message="the private PulseAudio to answer")
            self.started = True
        self.inputs = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True,
                              timeout=10)

    def _watch(self):
        # A bell's stream lasts about a second on a null sink: listed often enough to
        # read each one's properties while it plays.
        while not self._stop.is_set():
            try:
                listing = self.pactl("list", "sink-inputs").stdout
            except subprocess.TimeoutExpired:
                continue
            for part in listing.split("Sink Input #")[1:]:
                index = part.split("\n", 1)[0].strip()
                props = dict(re.findall(r'^\s*([\w.]+) = "(.*)"$', part, re.M))
                self.inputs.setdefault(index, props)
            self._stop.wait(0.03)

    def bells(self):
        """(binary, sound file) of each bell-window-system stream seen."""
        return [(p.get("application.process.binary", "?"), p.get("media.filename", ""))
                for p in self.inputs.values() if p.get("event.id") == EVENT]

    def close(self):
        self._stop.set()
        self._thread.join(5)


# --------------------------------------------------------------------------
# The program's own protocol log


def protocol(text):
    """What the program's WAYLAND_DEBUG=client log says about the bell: whether the
    compositor offered it, whether the program bound it, and each ring with the title
    of the toplevel whose surface it names ("" for no surface, "?" for one unknown)."""
    offered = bool(GLOBAL.search(text))
    bound = bool(re.search(r'->\s+wl_registry[@#]\d+\.bind\(\d+, "xdg_system_bell_v1"', text))
    surface_of, title_of, rings = {}, {}, []
    for line in text.splitlines():
        m = SENT.search(line)
        if not m:
            continue
        iface, oid, request, args = m.groups()
        if iface == "xdg_wm_base" and request == "get_xdg_surface":
            ids = re.findall(OBJ, args)
            if len(ids) == 2:
                surface_of[ids[0][1]] = ids[1][1]  # xdg_surface -> wl_surface
        elif iface == "xdg_surface" and request == "get_toplevel":
            ids = re.findall(OBJ, args)
            if ids:
                surface_of["top" + ids[0][1]] = surface_of.get(oid)
        elif iface == "xdg_toplevel" and request == "set_title":
            t = re.match(r'"(.*)"', args)
            if t and surface_of.get("top" + oid):
                title_of[surface_of["top" + oid]] = t.group(1)
        elif iface == "xdg_system_bell_v1" and request == "ring":
            ids = re.findall(OBJ, args)
            rings.append(title_of.get(ids[0][1], "?") if ids else "")
    return offered, bound, rings


# --------------------------------------------------------------------------
# The case


def expected_route(desktop, session):
    if session == "X11":
        return "xbell"
    m = re.match(r"(GNOME|Plasma) (\d+)(?:\.(\d+))?", desktop)
    if m:
        major, minor = int(m.group(2)), int(m.group(3) or 0)
        if (m.group(1) == "GNOME" and major >= 47) or \
                (m.group(1) == "Plasma" and (major, minor) >= (6, 1)):
            return "ring"
    return "sound"


def no_bell_reason(env):
    """Why the session's KWin offers no xdg_system_bell_v1, if it says: the global belongs
    to its system-bell effect, which it loads only when compositing with OpenGL."""
    try:
        bus = desklib.Bus(env["DBUS_SESSION_BUS_ADDRESS"])
        info = bus.call("org.kde.KWin", "/KWin", "org.kde.KWin", "supportInformation")[0]
        supported = bus.call("org.kde.KWin", "/Effects", "org.kde.kwin.Effects",
                             "isEffectSupported", ("systembell",), "(s)")[0]
        bus.close()
    except Exception:  # noqa: BLE001 - not KWin, or one that does not say
        return None
    kind = re.search(r"^Compositing Type: (.+)$", info, re.M)
    kind = kind.group(1).strip() if kind else "?"
    if supported:
        return None
    return f"KWin composites with {kind}: its system-bell effect (OpenGL only) is off"


def countdown_bell(env, workdir, desktop, session, expect=None):
    """One 1-second countdown in the session whose environment is env; prints its row and
    returns True if it passed."""
    expect = expect or expected_route(desktop, session)
    workdir = Path(workdir)
    workdir.mkdir(parents=True, exist_ok=True)
    procs = Processes(workdir)
    env = dict(env)
    env.pop("DESKTOP_AUTOSTART_ID", None)
    if session == "Wayland":
        env["WAYLAND_DEBUG"] = "client"
    a11y = None
    try:
        pulse = Pulse(procs, env, workdir)
        xbells = None
        if session == "X11":
            watcher = procs.spawn("xkb-bell", [sys.executable, str(XKB_BELL)],
                                  {k: v for k, v in env.items()
                                   if k in ("DISPLAY", "XAUTHORITY", "PATH", "HOME")},
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            xbells = []
            threading.Thread(target=lambda: [xbells.append(x.strip()) for x in watcher.stdout],
                             daemon=True).start()
            wait_until(lambda: "ready" in xbells, 10, message="the XKB bell watcher")
        program = Program(procs, env, workdir, name="tikmara-bell")
        a11y = desklib.a11y_connect(env["DBUS_SESSION_BUS_ADDRESS"])
        app, frame = desklib.program_root(a11y, program.pid)
        wait_until(frame.showing, 10, message="the main window shown")
        app.find(role="text", name="倒计时 秒", timeout=5).set_text("1")
        start = app.find(role="push button", name="开始倒计时", timeout=5)
        t0 = time.monotonic()
        start.press_without_reply()
        box = tikmara_ui.wait_box(app, tikmara_ui.END_TEXT, timeout=10)
        took = time.monotonic() - t0
        log(f"{desktop} {session}: the end box after {took:.2f} s")
        log_text = lambda: program.stderr_path.read_text(errors="replace")  # noqa: E731
        seen, ok = [], False
        own_bells = lambda: [b for b, _ in pulse.bells() if b == "tikmara"]  # noqa: E731
        heard = {
            # The ring, or the sound where the compositor offers no bell.
            "Wayland": lambda: protocol(log_text())[2] or own_bells(),
            "X11": lambda: "bell" in xbells,
        }[session]
        try:
            wait_until(heard, 5, interval=0.05)
        except WaitTimeout:
            pass
        # What the desktop itself plays for a ring or an X bell comes a little later.
        try:
            wait_until(lambda: [b for b, _ in pulse.bells() if b != "tikmara"], 2,
                       interval=0.05)
        except WaitTimeout:
            pass
        own = [f for b, f in pulse.bells() if b == "tikmara"]
        theirs = sorted({f"{b} ({Path(f).name or 'theme'})" for b, f in pulse.bells()
                         if b != "tikmara"})
        skip = None
        if session == "Wayland":
            offered, bound, rings = protocol(log_text())
            seen.append("compositor offers xdg_system_bell_v1" if offered
                        else "no xdg_system_bell_v1")
            if rings:
                where = ["main window" if t == tikmara_ui.TITLE else
                         "no surface" if t == "" else f"surface {t!r}" for t in rings]
                seen.append(f"ring on the {', '.join(where)}" + (" (bound)" if bound else ""))
            if expect == "ring" and not offered:
                # Excused only where the compositor says why it has none; what the
                # program does without a bell still holds.
                skip = no_bell_reason(env)
                if skip:
                    seen.append(skip)
                ok = bool(skip) and not rings and len(own) == 1
            elif expect == "ring":
                ok = (offered and len(rings) == 1 and rings[0] == tikmara_ui.TITLE
                      and not own)
            else:
                ok = not rings and len(own) == 1
        else:
            seen.append(f"X bell rung {xbells.count('bell')}x")
            ok = xbells.count("bell") == 1
        if own:
            seen.append(f"program's {EVENT} stream ({Path(own[0]).name})")
        elif expect == "sound":
            seen.append(f"no {EVENT} stream from the program")
        seen.append(f"played by {', '.join(theirs)}" if theirs else "desktop played no sound")
        if pulse.started:
            seen.append("private PulseAudio")
        if took >= 3:
            ok = False
            seen.append(f"box after {took:.1f} s")
        if not program.running():
            ok = False
            seen.append(f"exit {program.status()}")
        try:
            box.find(role="push button", name_re=tikmara_ui.OK).do_action("Press")
        except Exception:  # noqa: BLE001 - the case is over either way
            pass
        verdict = "PASS" if ok else f"FAIL: expected the {expect}"
        if ok and skip:
            verdict = "SKIP: the compositor offers no bell here; its sound fallback played"
        row(desktop, session, "shown", CASE, "; ".join(seen), verdict)
        return ok
    except Exception as exc:  # noqa: BLE001 - one row whatever broke
        log(f"{desktop} {session}: {type(exc).__name__}: {exc}")
        row(desktop, session, "shown", CASE, f"{type(exc).__name__}: {str(exc)[:80]}",
            "FAIL: case broke off")
        return False
    finally:
        if a11y is not None:
            try:
                a11y.close()
            except Exception:  # noqa: BLE001
                pass
        try:
            pulse.close()
        except Exception:  # noqa: BLE001
            pass
        procs.end_all()


# --------------------------------------------------------------------------
# Sessions started by the desktop's own runner


def release():
    text = Path("/etc/os-release").read_text()
    m = re.search(r"^VERSION_CODENAME=(\S+)", text, re.M)
    return m.group(1) if m else "?"


def runner_module(file):
    found = importlib.util.spec_from_file_location(file.replace("-", "_")[:-3], HERE / file)
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod


def run_gnome(out, kinds):
    g = runner_module("gnome-run.py")
    desktop = f"GNOME {g.shell_version().split('.')[0]}"
    ok = True
    for kind in kinds:
        g.write_session_files(kind)
        s = g.GnomeSession(release(), kind, out)
        try:
            s.start()
            ok &= countdown_bell(s.program_env(), s.workdir / "bell", desktop, s.label)
        except Exception as exc:  # noqa: BLE001
            log(f"{desktop} {kind}: {type(exc).__name__}: {exc}")
            row(desktop, s.label, "shown", CASE, f"session: {str(exc)[:80]}",
                "FAIL: no session")
            ok = False
        finally:
            s.stop()
    return ok


def run_plasma(out, kinds):
    p = runner_module("plasma-run.py")
    version = p.plasma_version()
    desktop = f"Plasma {version[0]}.{version[1]}"
    ok = True
    for kind in kinds:
        label = "Wayland" if kind == "wayland" else "X11"
        s = p.Session(kind, version, out)
        try:
            s.start()
            ok &= countdown_bell(s.desktop_env(), s.work / "bell", desktop, label)
        except Exception as exc:  # noqa: BLE001
            log(f"{desktop} {kind}: {type(exc).__name__}: {exc}")
            row(desktop, label, "shown", CASE, f"session: {str(exc)[:80]}", "FAIL: no session")
            ok = False
        finally:
            # The session's logs (the program's protocol log among them) are kept in out.
            bell = s.work / "bell"
            if bell.is_dir():
                shutil.copytree(bell, Path(out) / f"{s.work.name}-bell", dirs_exist_ok=True)
            s.stop()
    return ok


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="what", required=True)
    c = sub.add_parser("check")
    c.add_argument("--desktop", required=True)
    c.add_argument("--session", required=True, choices=("Wayland", "X11"))
    c.add_argument("--out", required=True)
    c.add_argument("--expect", choices=("ring", "sound", "xbell"))
    for name in ("gnome", "plasma"):
        d = sub.add_parser(name)
        d.add_argument("out")
        d.add_argument("--only", choices=("wayland", "x11"))
        # The desktop script's other options, for the one case this file has.
        d.add_argument("--mode", choices=("shown", "hidden"))
        d.add_argument("--skip-notice", action="store_true")
    args = ap.parse_args()
    if desklib.host_system_bus_reachable():
        log("refusing to run: the machine's system bus is reachable here")
        return 2
    for tool in ("pulseaudio", "pactl"):
        if not shutil.which(tool):
            log(f"{tool} missing: install what bell.sh --packages lists")
            return 2
    if args.what == "check":
        ok = countdown_bell(os.environ, args.out, args.desktop, args.session, args.expect)
        return 0 if ok else 1
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    desklib.ensure_locale("zh_CN.UTF-8")
    kinds = [args.only] if args.only else ["wayland", "x11"]
    if args.mode == "hidden":
        log("the bell case runs with the window shown only")
        return 0
    ok = run_gnome(out, kinds) if args.what == "gnome" else run_plasma(out, kinds)
    return 0 if ok else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
