"""The countdown's beep heard on Wayland, as a native Wayland client.

Where the compositor offers a bell (xdg_system_bell_v1), the program rings it for its
main window: weston has none, so bell_proxy.py stands between the program and weston,
adds the global and logs every ring. Where the compositor has none (weston itself), the
program plays the sound theme's bell event through the sound server: a private
PulseAudio with a null sink, whose new sink inputs pactl reports. Either way the end box
comes at once, also while the sound server does not answer.

On X11 the beep is the X bell (test_timing.py).

Run: /usr/bin/python3 tests/e2e/test_beep.py --app PATH [--artifacts DIR]
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from tikmara_ui import (CONFIRM_TEXT, END_TEXT, GONE_OBJECT, OK, TITLE, YES,  # noqa: E402
                        never_within, open_boxes, wait_box)
from test_statusnotifier import HOST, registered_items, start_host  # noqa: E402
from test_wayland_sessionend import Mock  # noqa: E402

PLUGIN_GLOB = "qt6/plugins/platforms/libqwayland-generic.so"
BELL_SOUND = Path("/usr/share/sounds/freedesktop/stereo/bell.oga")
SETTINGS = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Settings")
# The portal's Read, from a file of "namespace key" -> value that the test rewrites: the
# value in a variant inside the reply's variant, and NotFound for a setting it lacks.
READ_SETTING = '''
import json
values = json.load(open(PATH))
key = args[0] + " " + args[1]
if key not in values:
    raise dbus.exceptions.DBusException("Requested setting not found",
                                        name="org.freedesktop.portal.Error.NotFound")
value = values[key]
kind = dbus.Boolean if isinstance(value, bool) else dbus.String
ret = kind(value, variant_level=2)
'''


def setUpModule():
    harness.require_default_lang()
    if not list(Path("/usr/lib").glob(f"*/{PLUGIN_GLOB}")):
        raise unittest.SkipTest("Qt's Wayland plugin missing: run scripts/deps.sh test")


class Lines:
    """The lines a process writes to its standard output, as they come."""

    def __init__(self, proc):
        self.proc, self.lines = proc, []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def matching(self, prefix):
        with self._lock:
            return [line for line in self.lines if line.startswith(prefix)]


class CountdownMixin:
    """A one-second countdown through AT-SPI, up to its end box."""

    def launch(self, env):
        s = self.session
        self.app = s.launch(harness.options.app, lang="zh_CN.UTF-8", env=env)
        self.addCleanup(self.app.terminate)
        self.root = s.a11y.app(self.app.pid)
        frame = self.root.find(role="frame", name=TITLE, timeout=15)
        wait_until(frame.showing, 5, message="the window to show")

    def run_countdown(self):
        """Starts it, waits for the end box; returns the seconds from start to box."""
        self.root.find(role="text", name="倒计时 秒", timeout=5).set_text("1")
        start = self.root.find(role="push button", name="开始倒计时", timeout=5)
        started = time.monotonic()
        start.press_without_reply()
        self.box = wait_box(self.root, END_TEXT)
        took = time.monotonic() - started
        self.addCleanup(self.close_box, self.box)
        return took

    def close_box(self, box):
        if open_boxes(self.root, END_TEXT):
            box.find(role="push button", name_re=OK).do_action("Press")
            wait_until(lambda: not open_boxes(self.root, END_TEXT), 5,
                       message="the end box to close")

    def hide(self):
        frame = self.root.find(role="frame", name=TITLE, timeout=5)
        self.root.find(role="menu item", name="隐藏程序(H)", timeout=5).press_without_reply()
        wait_until(lambda: not frame.showing(), 5, message="the window to go")

    def quit_through_the_icon(self):
        """退出计时器 from the notification icon's menu, as the host sends it, and 是: the
        program ends with status 0 (the bell's objects and thread let go)."""
        import dbus
        item = wait_until(lambda: registered_items(self.session), 5,
                          message="the icon to register")[0]
        service, _, path = item.partition("/")
        bus = dbus.bus.BusConnection(self.session.session_bus)
        self.addCleanup(bus.close)
        icon = bus.get_object(service, "/" + (path or "StatusNotifierItem"), introspect=False)
        menu_path = icon.Get("org.kde.StatusNotifierItem", "Menu",
                             dbus_interface="org.freedesktop.DBus.Properties")
        menu = bus.get_object(service, menu_path, introspect=False)
        _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                                             dbus_interface="com.canonical.dbusmenu")
        quit_id = next(int(c[0]) for c in children
                       if str(c[1].get("label", "")).startswith("退出计时器"))
        menu.Event(quit_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu")
        box = wait_box(self.root, CONFIRM_TEXT)
        box.find(role="push button", name_re=YES).press_without_reply()
        self.assertEqual(self.app.wait(10), 0, self.app.stderr)
        self.assertEqual(GONE_OBJECT.sub("", self.app.stderr), "")

    def check_quiet(self):
        """Nothing on stderr: neither the sound server's library nor Qt's plugin."""
        self.assertTrue(self.app.running(), self.app.stderr)
        self.assertEqual(GONE_OBJECT.sub("", self.app.stderr), "")


class CompositorBellTest(CountdownMixin, unittest.TestCase):
    """A compositor that offers the bell: the ring request on the main window."""

    @classmethod
    def setUpClass(cls):
        cls.session = s = harness.class_session(cls, atspi=True)
        env = s.wayland()
        upstream = s.runtime_dir / env["WAYLAND_DISPLAY"]
        proc = s._spawn("bell-proxy", [sys.executable, str(HERE / "bell_proxy.py"),
                                       "--listen", str(s.runtime_dir / "wayland-bell"),
                                       "--upstream", str(upstream)],
                        stdout=subprocess.PIPE, text=True)
        cls.proxy = Lines(proc)
        wait_until(lambda: cls.proxy.matching("ready"), 10, message="the bell proxy")
        cls.env = {**env, "WAYLAND_DISPLAY": "wayland-bell"}

    def test_rings_for_the_main_window(self):
        rung, bound = len(self.proxy.matching("ring")), len(self.proxy.matching("bind "))
        self.launch(self.env)
        took = self.run_countdown()
        self.assertLess(took, 3, "the box at once")
        rings = wait_until(lambda: self.proxy.matching("ring")[rung:], 3,
                           message="the ring request")
        self.assertEqual(len(rings), 1, rings)
        self.assertEqual(len(self.proxy.matching("bind ")), bound + 1, self.proxy.lines)
        self.assertRegex(rings[0], r"^ring surface=\d+ title=")
        self.assertEqual(rings[0].partition(" title=")[2], TITLE, "rung on the main window")
        self.check_quiet()

    def test_rings_for_no_window_while_hidden(self):
        if not shutil.which(HOST):
            self.skipTest(f"{HOST} missing: run scripts/deps.sh test")
        start_host(self.session, self.addCleanup)
        self.launch(self.env)
        rung = len(self.proxy.matching("ring"))
        self.root.find(role="text", name="倒计时 秒", timeout=5).set_text("3")
        self.root.find(role="push button", name="开始倒计时", timeout=5).press_without_reply()
        self.hide()
        self.assertEqual(len(self.proxy.matching("ring")), rung, "hidden before the end")
        self.box = wait_box(self.root, END_TEXT, timeout=5)
        self.addCleanup(self.close_box, self.box)
        rings = wait_until(lambda: self.proxy.matching("ring")[rung:], 3,
                           message="the ring request")
        # The hidden window has no surface: the bell is rung for no window.
        self.assertEqual(rings, ["ring surface=none"])
        self.check_quiet()
        self.close_box(self.box)
        self.quit_through_the_icon()


class PulseAudio:
    """A private PulseAudio with a null sink, on the session's runtime folder (where
    every client of the session looks for it), and pactl watching its sink inputs."""

    def __init__(self, session):
        self.session = session
        script = session.tmp / "pulse.pa"
        script.write_text("load-module module-null-sink sink_name=silence\n"
                          "load-module module-native-protocol-unix auth-anonymous=1\n")
        self.proc = session._spawn("pulseaudio", [
            "pulseaudio", "--daemonize=no", "-n", "-F", str(script), "--exit-idle-time=-1",
            "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr"])
        wait_until(lambda: self.pactl("info").returncode == 0, 10,
                   message="PulseAudio to answer")
        watch = session._spawn("pactl-subscribe", ["pactl", "subscribe"],
                               stdout=subprocess.PIPE, text=True)
        self.events = Lines(watch)
        # Subscribed once a change of ours shows.
        self.pactl("set-sink-volume", "silence", "50%")
        wait_until(lambda: self.events.matching("Event 'change' on sink"), 10,
                   message="pactl subscribe to report")

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.session.base_env(),
                              capture_output=True, text=True, timeout=10)

    def new_sink_inputs(self):
        return self.events.matching("Event 'new' on sink-input")

    def bell_stream(self):
        """The listing of the sink input playing the bell event, if one plays."""
        listing = self.pactl("list", "sink-inputs").stdout
        for part in listing.split("Sink Input #")[1:]:
            if 'event.id = "bell-window-system"' in part:
                return part
        return None


class SoundServerSession(CountdownMixin):
    """A session whose compositor has no bell, with a private PulseAudio."""

    @classmethod
    def setUpClass(cls):
        for tool in ("pulseaudio", "pactl"):
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} missing: run scripts/deps.sh test")
        if not BELL_SOUND.exists():
            raise unittest.SkipTest("sound-theme-freedesktop missing: run scripts/deps.sh test")
        cls.session = s = harness.class_session(cls, atspi=True)
        cls.env = s.wayland()
        cls.pulse = PulseAudio(s)


class SoundThemeBellTest(SoundServerSession, unittest.TestCase):
    """A compositor without a bell: the sound theme's bell through the sound server."""

    def test_plays_the_bell_event(self):
        if not shutil.which(HOST):
            self.skipTest(f"{HOST} missing: run scripts/deps.sh test")
        start_host(self.session, self.addCleanup)
        self.launch(self.env)
        before = len(self.pulse.new_sink_inputs())
        took = self.run_countdown()
        self.assertLess(took, 3, "the box at once")
        # Read while it plays: the null sink takes the sound in real time (about a second).
        stream = wait_until(lambda: self.pulse.bell_stream(), 5, interval=0.02,
                            message="the bell's sound stream at the countdown's end")
        self.assertGreater(len(self.pulse.new_sink_inputs()), before)
        self.assertIn('application.process.binary = "tikmara"', stream)
        # The theme has no sound of that name; the name falls back to "bell".
        self.assertIn(f'media.filename = "{BELL_SOUND}"', stream)
        self.check_quiet()
        # With the sound server's connection open on the bell's thread.
        self.close_box(self.box)
        self.hide()
        self.quit_through_the_icon()

    def test_follows_the_desktops_sound_settings(self):
        s = self.session
        theme = s.home / ".local/share/sounds/tikmara-test"
        (theme / "stereo").mkdir(parents=True)
        (theme / "index.theme").write_text("[Sound Theme]\nName=Test\nDirectories=stereo\n\n"
                                           "[stereo]\nOutputProfile=stereo\n")
        own = theme / "stereo/bell-window-system.oga"
        shutil.copy(BELL_SOUND, own)
        values = s.tmp / "portal-settings.json"
        portal = Mock(self, s, *SETTINGS)
        portal.add_method(SETTINGS[2], "Read", "ss", "v",
                          READ_SETTING.replace("PATH", repr(str(values))))
        self.launch(self.env)
        gnome, kde = "org.gnome.desktop.sound", "org.kde.kdeglobals.Sounds"
        # (settings, the sound file played or None), one countdown each, in this order.
        cases = [
            ({f"{gnome} theme-name": "tikmara-test", f"{gnome} event-sounds": True}, own),
            ({f"{gnome} event-sounds": False, f"{gnome} theme-name": "tikmara-test"}, None),
            ({f"{kde} Theme": "tikmara-test"}, own),  # Plasma: the theme in kdeglobals
            ({f"{gnome} theme-name": "freedesktop"}, BELL_SOUND),
        ]
        before = len(self.pulse.new_sink_inputs())
        for settings, sound in cases:
            values.write_text(json.dumps(settings))
            reads = len(portal.calls(method="Read"))
            self.run_countdown()
            wait_until(lambda: len(portal.calls(method="Read")) > reads, 5,
                       message="the settings read at the bell")
            if sound is not None:
                stream = wait_until(lambda: self.pulse.bell_stream(), 5, interval=0.02,
                                    message=f"the bell with {settings}")
                self.assertIn(f'media.filename = "{sound}"', stream, settings)
                wait_until(lambda: not self.pulse.bell_stream(), 5, message="the bell to end")
            self.close_box(self.box)
        # Bells are played in turn: once the last one played, one with event sounds off
        # would have too.
        played = sum(sound is not None for _, sound in cases)
        self.assertEqual(len(self.pulse.new_sink_inputs()) - before, played,
                         self.pulse.new_sink_inputs())
        self.check_quiet()

    def test_no_theme_sound_says_nothing(self):
        # No sound theme where the program looks for one, and none of the earlier cases'
        # answers in libcanberra's cache of what it found (in XDG_CACHE_HOME).
        empty, cache = self.session.tmp / "no-data", self.session.tmp / "no-cache"
        empty.mkdir(exist_ok=True)
        cache.mkdir(exist_ok=True)
        clients = len(self.pulse.events.matching("Event 'new' on client"))
        before = len(self.pulse.new_sink_inputs())
        self.launch({**self.env, "XDG_DATA_DIRS": str(empty), "XDG_CACHE_HOME": str(cache)})
        took = self.run_countdown()
        self.assertLess(took, 3, "the box at once")
        wait_until(lambda: len(self.pulse.events.matching("Event 'new' on client")) > clients,
                   5, message="the program to reach the sound server")
        never_within(1, lambda: len(self.pulse.new_sink_inputs()) > before,
                     "a sound stream without a sound")
        self.check_quiet()

class HungSoundServerTest(SoundServerSession, unittest.TestCase):
    """A sound server that has stopped answering, in a session of its own: what the
    stopped server takes up once it runs again stays out of the other cases."""

    def test_box_comes_while_the_sound_server_hangs(self):
        if not shutil.which(HOST):
            self.skipTest(f"{HOST} missing: run scripts/deps.sh test")
        start_host(self.session, self.addCleanup)
        self.launch(self.env)
        os.kill(self.pulse.proc.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.pulse.proc.pid, signal.SIGCONT)
        took = self.run_countdown()
        self.assertLess(took, 3, "the box at once")
        # Still answering: a tick of the panel.
        panel = self.root.find(role="label", name_re="当前系统时间", timeout=5)
        seen = panel.name()
        wait_until(lambda: panel.name() != seen, 3, message="the panel to tick")
        self.check_quiet()
        # And it quits while the bell's thread still waits for the server.
        self.close_box(self.box)
        self.hide()
        started = time.monotonic()
        self.quit_through_the_icon()
        self.assertLess(time.monotonic() - started, 5, "quit without waiting for the server")


if __name__ == "__main__":
    harness.main()
