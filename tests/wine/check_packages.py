"""The Windows packages as built: version blocks, manifest, zip contents.

Run: /usr/bin/python3 tests/wine/check_packages.py --exe E --zip Z --setup S --version V
     [--windres x86_64-w64-mingw32-windres]

windres reads a PE file's resources back as a resource script, which is what is
checked here; no wine needed.
"""

import argparse
import re
import subprocess
import sys
import unittest
import zipfile

opts = None


def resources(path):
    res = subprocess.run([opts.windres, "-i", path, "-O", "rc"], capture_output=True, text=True,
                         check=True)
    return res.stdout


def rc_string(text):
    """A string of windres's output ("..." or L"..." with \\x escapes) as Python text."""
    body = text[2:-1] if text.startswith("L") else text[1:-1]
    return re.sub(r"\\x([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), body)


def version_values(rc):
    m = re.search(r"^\d+ VERSIONINFO\n(.*?)^END$", rc, re.S | re.M)
    if not m:
        return None, {}
    block = m.group(1)
    numbers = re.search(r"FILEVERSION ([\d, ]+)\n PRODUCTVERSION ([\d, ]+)", block)
    values = {k: rc_string(v) for k, v in re.findall(r'VALUE "(\w+)", (L?"[^"]*")', block)}
    translation = re.search(r'VALUE "Translation", (0x[0-9a-f]+), (\d+)', block)
    values["Translation"] = translation.groups() if translation else None
    return tuple(tuple(int(n) for n in g.split(",")) for g in numbers.groups()), values


class PackagesTest(unittest.TestCase):

    def check_version_block(self, path, description):
        numbers, values = version_values(resources(path))
        want = tuple(int(n) for n in opts.version.split("."))
        self.assertEqual(numbers, (want, want), path)
        for key, value in (("FileVersion", opts.version), ("ProductVersion", opts.version),
                           ("ProductName", "Tikmara"), ("CompanyName", "Corvelle工作室"),
                           ("FileDescription", description)):
            self.assertEqual(values.get(key), value, f"{path}: {key}")
        self.assertEqual(values["Translation"], ("0x804", "936"), path)

    def test_program_version_block_and_manifest(self):
        # Stripping keeps the resources.
        self.check_version_block(opts.exe, "Tikmara")
        rc = resources(opts.exe)
        self.assertRegex(rc, r"\b1 24 /\* RT_MANIFEST \*/")
        self.assertRegex(rc, r"/\* RT_GROUP_ICON \*/")

    def test_installer_version_block(self):
        self.check_version_block(opts.setup, "Tikmara 安装程序")

    def test_zip_holds_the_program(self):
        with zipfile.ZipFile(opts.zip) as z:
            self.assertEqual(sorted(z.namelist()), ["tikmara/copyright.txt", "tikmara/tikmara.exe"])
            with open(opts.exe, "rb") as f:
                self.assertEqual(z.read("tikmara/tikmara.exe"), f.read())
            self.assertIn(b"\r\n", z.read("tikmara/copyright.txt"))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for flag in ("--exe", "--zip", "--setup", "--version"):
        p.add_argument(flag, required=True)
    p.add_argument("--windres", default="x86_64-w64-mingw32-windres")
    opts, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
