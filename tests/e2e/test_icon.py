"""The application icon as the window manager and taskbars receive it (_NET_WM_ICON),
and as the notification area shows it.

Run: /usr/bin/python3 tests/e2e/test_icon.py --app PATH [--artifacts DIR]
"""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from tikmara_ui import TITLE, Program  # noqa: E402
ICONS = Path(__file__).resolve().parents[2] / "resources" / "icons"
RENDERED = (16, 24, 32, 48, 64, 72, 96, 128)


def premultiplied(rgba):
    """Pixels as premultiplied (r, g, b, a): how they are drawn, whatever the rounding."""
    return [(rgba[i] * rgba[i + 3] // 255, rgba[i + 1] * rgba[i + 3] // 255,
             rgba[i + 2] * rgba[i + 3] // 255, rgba[i + 3]) for i in range(0, len(rgba), 4)]


def decode(png_bytes, side, resize=False):
    argv = ["convert", "png:-"] + (["-resize", f"{side}x{side}!"] if resize else [])
    raw = subprocess.run(argv + ["-depth", "8", "RGBA:-"], input=png_bytes,
                         capture_output=True, check=True, timeout=20).stdout
    assert len(raw) == side * side * 4, f"{len(raw)} bytes for {side}x{side}"
    return premultiplied(raw)


def rendered_file(side):
    return ICONS / "hicolor" / f"{side}x{side}" / "apps" / "io.github.corvelle.Tikmara.png"


def svg_render(side):
    png = subprocess.run(["rsvg-convert", "--width", str(side), "--height", str(side),
                          str(ICONS / "tikmara.svg")], capture_output=True, check=True,
                         timeout=20).stdout
    return decode(png, side)


def wm_icons(win):
    """_NET_WM_ICON as {side: premultiplied pixels}."""
    prop = win.prop("_NET_WM_ICON")
    assert prop, "_NET_WM_ICON is not set"
    data, icons, i = prop[2], {}, 0
    while i + 2 <= len(data):
        w, h = data[i], data[i + 1]
        assert w == h, f"icon of {w}x{h}"
        argb = data[i + 2:i + 2 + w * h]
        rgba = bytearray()
        for p in argb:
            rgba += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24))
        icons[w] = premultiplied(rgba)
        i += 2 + w * h
    return icons


def difference(a, b):
    """Mean and largest difference of two equally sized pictures, over all channels."""
    diffs = [abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q)]
    return sum(diffs) / len(diffs), max(diffs)


class WindowIconTest(unittest.TestCase):
    def test_sizes_at_each_scale(self):
        for scale in (1, 2):
            with self.subTest(scale=scale), Session(artifacts=harness.options.artifacts) as s:
                app = s.launch(harness.options.app, lang="zh_CN.UTF-8",
                               env={"QT_SCALE_FACTOR": str(scale)})
                win = s.wait_window(title=TITLE, pid=app.pid, timeout=15)
                win.screenshot(f"window-frame-scale{scale}.png", frame=True)
                # The window is mapped with the sizes up to 48 px; the larger ones
                # follow once it is up.
                start = sorted(wm_icons(win))
                every = [n * scale for n in RENDERED]
                self.assertIn(start, ([n * scale for n in RENDERED if n <= 48], every))

                def every_size():
                    icons = wm_icons(win)
                    return icons if sorted(icons) == every else None

                icons = wait_until(every_size, 10, message="every size of the icon")
                for side, pixels in sorted(icons.items()):
                    with self.subTest(side=side):
                        if side in RENDERED:
                            # The hand-checked rendering of exactly that size, unchanged.
                            want = decode(rendered_file(side).read_bytes(), side)
                            self.assertLessEqual(difference(pixels, want)[1], 1)
                        else:
                            self.assert_sharp(side, pixels)

    def assert_sharp(self, side, pixels):
        """Drawn from the SVG at this size, not a smaller rendering scaled up."""
        svg = svg_render(side)
        smaller = max(n for n in RENDERED if n < side)
        scaled_up = decode(rendered_file(smaller).read_bytes(), side, resize=True)
        got, blur = difference(pixels, svg)[0], difference(scaled_up, svg)[0]
        # Qt's and librsvg's renderings differ a little in their anti-aliasing only.
        self.assertLess(got, blur / 4, f"{side} px: {got:.2f} from the SVG, "
                                       f"{blur:.2f} for the {smaller} px file scaled up")


class TrayIconTest(unittest.TestCase):
    def tray_picture(self, scale):
        with Session(artifacts=harness.options.artifacts, atspi=True, tray=True) as s:
            p = Program(s, harness.options.app, env={"QT_SCALE_FACTOR": str(scale)})
            # Pressed through the accessibility bus: at scale 2 Qt 6.4 reports
            # the items' places in logical pixels, so a click there would miss.
            p.menu_item("隐藏程序(H)").do_action("Press")
            icon = wait_until(lambda: s.tray_icons(), 5, message="the notification icon")[0]
            p.wait_hidden()

            def drawn():
                pic = icon.screenshot()
                return pic if not pic.is_uniform() else None

            return wait_until(drawn, 5, message="the notification icon to be drawn")

    def test_same_pixels_at_scale_2(self):
        """At scale 2 the tray's slot gets the icon drawn for its device pixels, as at
        scale 1, and not a half-size picture scaled up."""
        one, two = self.tray_picture(1), self.tray_picture(2)
        if harness.options.artifacts:
            one.save(Path(harness.options.artifacts) / "tray-scale1.png")
            two.save(Path(harness.options.artifacts) / "tray-scale2.png")
        self.assertLessEqual(one.width, two.width)
        self.assertLessEqual(one.height, two.height)
        # Qt makes the icon's window wider at scale 2; the picture sits inside it.
        found = [(x, y) for x in range(two.width - one.width + 1)
                 for y in range(two.height - one.height + 1)
                 if two.crop(x, y, one.width, one.height) == one]
        self.assertTrue(found, "the icon at scale 2 is not the one drawn at scale 1")


if __name__ == "__main__":
    harness.main()
