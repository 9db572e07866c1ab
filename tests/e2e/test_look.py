"""The window as drawn, at several scales, fonts and platform themes, in pixels.

- every control lies inside its panel's frame, whose top line runs through the caption;
- the rows 设定时间:/关机时间: have one baseline: each 时 label's glyph sits on the line of
  the 时 in the row's caption;
- the stopwatch's disabled fields have text of at least 4.5:1 on their background;
- the boxes offer neither maximize nor minimize, are the main window's dialogs, and Enter
  answers 是 in the close question also where the platform theme puts 否 first.

Run: /usr/bin/python3 tests/e2e/test_look.py --app PATH [--artifacts DIR]
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from tikmara_ui import TITLE  # noqa: E402

CENTRAL_H = 282
# Group boxes in the central area (x, y, w, h), with their captions' widths (12 px a
# character) and the tops of their controls.
BOXES = {
    "GroupBox1": ((8, 12, 417, 89), 48, [20, 20, 54, 52, 52, 22, 22, 58]),
    "GroupBox3": ((8, 108, 417, 57), 36, [20, 20, 20, 18, 24, 24, 24, 24]),
    "GroupBox4": ((8, 168, 417, 53), 48, [20, 20, 20, 18, 24, 24, 24, 24]),
    "GroupBox2": ((8, 228, 417, 49), 48, [24, 24]),
}
# The rows with a caption and 时 label: (box, caption label, 时 label), in the box.
ROWS = {
    "设定时间": ("GroupBox3", (8, 24, 69, 13), (136, 24, 12, 13)),
    "关机时间": ("GroupBox4", (8, 24, 65, 13), (136, 24, 12, 13)),
}
# The stopwatch's disabled fields, in GroupBox1.
FIELDS = {"Edit1": (80, 20, 121, 21), "Edit2": (284, 20, 121, 21), "Edit3": (80, 54, 121, 21)}

SCALES = ["1", "1.5", "2"]
# Noto Sans CJK is the program's first choice; hidden, it takes WenQuanYi Micro Hei.
FONTS = ["Noto Sans CJK", "WenQuanYi Micro Hei"]
NO_NOTO_CJK = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>
    <glob>*NotoSansCJK*</glob><glob>*NotoSerifCJK*</glob>
    <pattern><patelt name="family"><string>Noto Sans CJK SC</string></patelt></pattern>
  </rejectfont></selectfont>
</fontconfig>
"""


def linear(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def luminance(rgb):
    r, g, b = rgb
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def gtk_theme_installed():
    """Qt's GTK platform theme (Debian: qt6-gtk-platformtheme)."""
    return bool(list(Path("/usr/lib").glob("*/qt6/plugins/platformthemes/libqgtk3.so")))


class Picture:
    """The client area's pixels with logical coordinates at a scale."""

    def __init__(self, image, scale, top):
        self.image, self.s, self.top = image, scale, top

    def dev(self, x, y):
        return round(x * self.s), round(y * self.s) + self.top

    def px(self, x, y):
        return self.image.pixel(x, y)

    def rect(self, x, y, w, h):
        """Device rectangle (x0, y0, x1, y1) of a logical one in the central area."""
        x0, y0 = self.dev(x, y)
        x1, y1 = self.dev(x + w, y + h)
        return x0, y0, x1, y1

    def grey(self, x0, y0, x1, y1):
        rows = []
        for y in range(y0, y1):
            rows.append([sum(self.px(x, y)) // 3 for x in range(x0, x1)])
        return rows


def ink_box(rows, face, threshold=40):
    """Bounding box (x0, y0, x1, y1) of the pixels clearly unlike the face, or None."""
    hits = [(x, y) for y, row in enumerate(rows) for x, v in enumerate(row)
            if abs(v - face) > threshold]
    if not hits:
        return None
    xs, ys = [h[0] for h in hits], [h[1] for h in hits]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def best_match(template, area):
    """(dx, dy) where the template fits best in the area, by the sum of differences."""
    th, tw = len(template), len(template[0])
    best = None
    for dy in range(len(area) - th + 1):
        for dx in range(len(area[0]) - tw + 1):
            total = 0
            for ty in range(th):
                arow, trow = area[dy + ty], template[ty]
                for tx in range(tw):
                    total += abs(arow[dx + tx] - trow[tx])
                if best and total >= best[0]:
                    break
            if best is None or total < best[0]:
                best = (total, dx, dy)
    return best[1], best[2]


class LookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require_default_lang()
        cls.session = harness.class_session(cls)
        cls.no_noto = cls.session.tmp / "no-noto-cjk.conf"
        cls.no_noto.write_text(NO_NOTO_CJK)
        cls.measured = []
        cls.addClassCleanup(lambda: cls.session.artifact("look-measured.txt").write_text(
            "\n".join(cls.measured) + "\n"))

    def font_env(self, font):
        return {"FONTCONFIG_FILE": str(self.no_noto)} if font != FONTS[0] else {}

    def launch(self, scale="1", font=FONTS[0], theme=None):
        env = {"QT_SCALE_FACTOR": scale, **self.font_env(font)}
        if theme:
            env["QT_QPA_PLATFORMTHEME"] = theme
        app = self.session.launch(harness.options.app, lang="zh_CN.UTF-8", env=env)
        self.addCleanup(app.terminate)
        win = self.session.wait_window(title=TITLE, pid=app.pid, timeout=15)
        return app, win

    def picture(self, win, scale):
        s = float(scale)
        g = win.geometry()
        top = g.height - round(CENTRAL_H * s)

        def painted():
            img = win.screenshot()
            p = Picture(img, s, top)
            # The fields' texts and the system information are drawn.
            x0, y0, x1, y1 = p.rect(8 + 80, 12 + 20, 121, 21)
            field = img.crop(x0, y0, x1 - x0, y1 - y0)
            x0, y0, x1, y1 = p.rect(8 + 8, 228 + 24, 209, 13)
            info = img.crop(x0, y0, x1 - x0, y1 - y0)
            return p if len(field.colors()) > 4 and len(info.colors()) > 4 else None
        return wait_until(painted, 10, message="the window painted")

    def test_fonts_fixture(self):
        """With Noto Sans CJK SC hidden, the program's next choice is WenQuanYi Micro Hei."""
        out = self.session.run_x(["fc-list", ":lang=zh", "family"],
                                 env=self.font_env(FONTS[1])).stdout
        families = {name for line in out.splitlines() for name in line.split(",")}
        self.assertNotIn("Noto Sans CJK SC", families)
        if "WenQuanYi Micro Hei" not in families:
            self.skipTest("fonts-wqy-microhei missing: run scripts/deps.sh test")

    def test_drawn_as_laid_out(self):
        cases = [(sc, f, None) for f in FONTS for sc in SCALES]
        if gtk_theme_installed():
            cases += [(sc, FONTS[0], "gtk3") for sc in ("1", "2")]
        drawn = {}
        for scale, font, theme in cases:
            with self.subTest(scale=scale, font=font, theme=theme or "Fusion"):
                app, win = self.launch(scale, font, theme)
                p = self.picture(win, scale)
                name = f"look-{theme or 'fusion'}-{font.split()[0].lower()}-{scale}.png"
                self.measured.append(f"== {name}")
                p.image.save(self.session.artifact(name))
                self.check_frames(p)
                self.check_baselines(p)
                self.check_fields(p)
                x0, y0, x1, y1 = p.rect(8 + 8, 108 + 24, 69, 13)
                drawn[scale, theme, font] = p.image.crop(x0, y0, x1 - x0, y1 - y0)
                app.terminate()
        # The fonts really differ as drawn (the fixture hid the first one).
        for scale in SCALES:
            self.assertNotEqual(drawn[scale, None, FONTS[0]], drawn[scale, None, FONTS[1]],
                                f"the same caption at scale {scale} with both fonts")

    def face(self, p):
        return p.px(*p.dev(3, 3))

    def check_frames(self, p):
        face = self.face(p)
        s = p.s
        for name, ((bx, by, bw, bh), caption_w, tops) in BOXES.items():
            # The frame's top line, right of the caption.
            x, y0 = p.dev(bx + bw - 12, by)
            frame = next((y for y in range(y0, y0 + round(30 * s))
                          if contrast(p.px(x, y), face) > 1.15), None)
            self.assertIsNotNone(frame, f"{name}: no frame line")
            # The caption's ink, between its first and last character.
            x0, cy0, x1, cy1 = p.rect(bx + 9, by - 2, caption_w - 2, 22)
            box = ink_box(p.grey(x0, cy0, x1, cy1), sum(face) // 3)
            self.assertIsNotNone(box, f"{name}: no caption")
            middle = cy0 + (box[1] + box[3]) / 2
            self.measured.append(f"{name}: frame's top line {frame - y0}, caption's middle "
                                 f"{middle - y0}, first control {min(tops) * s:g} (device px)")
            self.assertLessEqual(abs(frame - middle), 2 * s,
                                 f"{name}: frame's top line at {frame - y0}, caption's middle "
                                 f"at {middle - y0} (device px from the box's top)")
            first = min(p.dev(0, by + t)[1] for t in tops)
            self.assertLess(frame, first - 1,
                            f"{name}: frame's top line at {frame - y0} runs through its "
                            f"controls at {first - y0}")

    def check_baselines(self, p):
        face = sum(self.face(p)) // 3
        s = p.s
        for row, (box_name, caption, hours) in ROWS.items():
            bx, by = BOXES[box_name][0][:2]
            # The 时 label's glyph...
            hx, hy, hw, hh = hours
            r = p.rect(bx + hx, by + hy - 5, hw + 2, hh + 10)
            rows = p.grey(*r)
            ink = ink_box(rows, face)
            self.assertIsNotNone(ink, f"{row}: no 时 label")
            template = [line[ink[0]:ink[2]] for line in rows[ink[1]:ink[3]]]
            glyph_top = r[1] + ink[1]
            # ... against the caption's third character, 时, wherever it fits best.
            cx, cy, cw, ch = caption
            a = p.rect(bx + cx + 20, by + cy - 6, 20, ch + 12)
            dx, dy = best_match(template, p.grey(*a))
            self.measured.append(f"{row}: 时 label's glyph {glyph_top - a[1] - dy:+d} device px "
                                 "from the caption's 时")
            self.assertLessEqual(abs(a[1] + dy - glyph_top), 1,
                                 f"{row}: the 时 label's text sits {glyph_top - a[1] - dy} "
                                 f"device px lower than the caption's (scale {s})")

    def check_fields(self, p):
        bx, by = BOXES["GroupBox1"][0][:2]
        for name, (x, y, w, h) in FIELDS.items():
            x0, y0, x1, y1 = p.rect(bx + x, by + y, w, h)
            background = p.px(x1 - round(4 * p.s), (y0 + y1) // 2)
            best = max(contrast(p.px(xx, yy), background)
                       for yy in range(y0 + 3, y1 - 3) for xx in range(x0 + 3, x1 - 3))
            self.measured.append(f"{name}: text at {best:.2f}:1 on {background}")
            self.assertGreaterEqual(best, 4.5, f"{name}: text at {best:.2f}:1 on {background}")

    def test_boxes_are_dialogs_without_maximize(self):
        app, win = self.launch()
        self.picture(win, "1")
        motif = win.motif_hints()
        self.assertNotIn("maximize", motif.functions)
        self.assertNotIn("maximize", motif.decorations)
        self.assertFalse({"MAXIMIZE_HORZ", "MAXIMIZE_VERT"} & win.allowed_actions())
        win.activate()
        self.session.key("alt+a")
        box = self.session.wait_window(title="关于", pid=app.pid, timeout=5)
        self.assertEqual(box.transient_for(), win.id)
        self.assertIn("MODAL", box.net_wm_state())
        motif = box.motif_hints()
        for what in ("maximize", "minimize"):
            self.assertNotIn(what, motif.functions)
            self.assertNotIn(what, motif.decorations)
        self.assertFalse({"MAXIMIZE_HORZ", "MAXIMIZE_VERT"} & box.allowed_actions())
        box.screenshot("about-box.png", frame=True)
        self.session.key("Return")
        box.wait_closed()
        self.assertTrue(app.running())

    def test_enter_answers_yes_in_any_layout(self):
        themes = [None]
        if gtk_theme_installed():
            themes.append("gtk3")  # lays 否 out before 是
        for theme in themes:
            with self.subTest(theme=theme or "none"):
                app, win = self.launch(theme=theme)
                self.picture(win, "1")
                win.close()
                box = self.session.wait_window(title="提示", pid=app.pid, timeout=5)
                box.screenshot(f"close-question-{theme or 'fusion'}.png", frame=True)
                box.activate()
                self.session.key("Return")
                self.assertEqual(app.wait(10), 0, "Enter answered 是: the program ended")


if __name__ == "__main__":
    harness.main()
