"""One build's share of the same-bytes check (scripts/reproducible.sh builds twice and
compares; this looks at one build for what made two differ): the resource files' times
and the machine's paths in the program, the PE header's link time, and the times, modes
and order in the packages.

Run: /usr/bin/python3 tests/package/test_reproducible.py --binary FILE --qrc QRC...
     --epoch N [--forbid PATH ...] [--cpack-config BUILD/CPackConfig.cmake] [--zip ZIP]

--qrc names the resource files the program was built from; --epoch is the time the build
was configured with (SOURCE_DATE_EPOCH), which a PE file's header carries; --forbid names
paths of the build machine that the program must not carry (the sources, the build
tree); with --cpack-config the Debian package is made twice, in different time zones and
locales, under the umask of scripts/package.sh; --zip is the Windows build's portable zip.
"""

import argparse
import io
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

opts = None


def ar_members(data):
    """(name, mtime, mode, bytes) of each member of an ar archive (a .deb)."""
    assert data.startswith(b"!<arch>\n"), "not an ar archive"
    pos, members = 8, []
    while pos < len(data):
        header = data[pos:pos + 60]
        name = header[0:16].decode().rstrip().rstrip("/")
        mtime, mode = int(header[16:28]), int(header[40:48], 8)
        size = int(header[48:58])
        body = data[pos + 60:pos + 60 + size]
        members.append((name, mtime, mode, body))
        pos += 60 + size + (size & 1)
    return members


class Program(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = Path(opts.binary).read_bytes()

    def test_no_resource_file_times(self):
        # rcc's format 2 and later store each file's modification time, in milliseconds
        # since 1970 as a big-endian 64-bit number: a checkout's time.
        for qrc in map(Path, opts.qrc):
            files = re.findall(r"<file[^>]*>([^<]+)</file>", qrc.read_text(encoding="utf-8"))
            self.assertTrue(files, f"no files in {qrc}")
            for name in files:
                ms = (qrc.parent / name).stat().st_mtime_ns // 1_000_000
                with self.subTest(file=name):
                    # Not assertNotIn, which would print the whole program.
                    self.assertFalse(struct.pack(">Q", ms) in self.data,
                                     f"{opts.binary} carries the modification time of {name}")

    def test_no_paths_of_the_build_machine(self):
        for path in opts.forbid:
            with self.subTest(path=path):
                self.assertFalse(os.fsencode(path) in self.data, f"{opts.binary} names {path}")

    def test_pe_header_time_is_the_epoch(self):
        if not self.data.startswith(b"MZ"):
            self.skipTest("not a PE file")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        self.assertEqual(self.data[pe:pe + 4], b"PE\0\0")
        stamp = struct.unpack_from("<I", self.data, pe + 8)[0]
        self.assertEqual(stamp, opts.epoch, f"the PE header's time is {time.ctime(stamp)}")


class DebianPackageTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = []
        cls.tmp = tempfile.TemporaryDirectory(prefix="tikmara-repro-test.")
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        # Two runs as two builders would make them: another time zone, another locale. The
        # umask is scripts/package.sh's (cpack gives the members of the .deb its modes).
        old = os.umask(0o022)
        try:
            for n, (tz, loc) in enumerate([("Pacific/Kiritimati", "zh_CN.UTF-8"), ("UTC", "C.UTF-8")]):
                out = Path(cls.tmp.name) / str(n)
                subprocess.run(["cpack", "-G", "DEB", "--config", opts.cpack_config, "-B", str(out)],
                               env=dict(env, TZ=tz, LC_ALL=loc), check=True,
                               stdout=subprocess.DEVNULL)
                cls.debs.append(next(out.glob("tikmara_*.deb")).read_bytes())
        finally:
            os.umask(old)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_two_runs_make_the_same_package(self):
        self.assertTrue(self.debs[0] == self.debs[1], "two cpack runs made different packages")

    def test_members_carry_the_epoch_and_fixed_modes(self):
        for name, mtime, mode, body in ar_members(self.debs[0]):
            with self.subTest(member=name):
                self.assertEqual(mtime, opts.epoch)
                self.assertEqual(mode & 0o777, 0o644)
            if not name.endswith(".tar.gz"):
                continue
            with tarfile.open(fileobj=io.BytesIO(body), mode="r:gz") as tar:
                for info in tar.getmembers():
                    with self.subTest(member=f"{name}:{info.name}"):
                        self.assertEqual(info.mtime, opts.epoch)
                        self.assertEqual(info.mode & 0o022, 0, oct(info.mode))
                        self.assertEqual((info.uid, info.gid), (0, 0))


class PortableZip(unittest.TestCase):
    def test_entries_sorted_with_the_epoch_and_fixed_modes(self):
        with zipfile.ZipFile(opts.zip) as z:
            infos = z.infolist()
        names = [i.filename for i in infos]
        self.assertEqual(names, sorted(names))
        epoch = time.gmtime(max(opts.epoch, 315532800))[:6]
        # A zip's times have two-second steps.
        epoch = epoch[:5] + (epoch[5] // 2 * 2,)
        for info in infos:
            with self.subTest(entry=info.filename):
                self.assertEqual(info.date_time, epoch)
                self.assertIn(info.external_attr >> 16 & 0o777, (0o644, 0o755))
                self.assertEqual(info.extra, b"", "an extra field (owner, times) is stored")


def main():
    global opts
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--qrc", nargs="+", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--forbid", nargs="*", default=[])
    parser.add_argument("--cpack-config")
    parser.add_argument("--zip")
    opts, rest = parser.parse_known_args()
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromTestCase(Program)
    if opts.cpack_config:
        suite.addTests(loader.loadTestsFromTestCase(DebianPackageTests))
    if opts.zip:
        suite.addTests(loader.loadTestsFromTestCase(PortableZip))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
