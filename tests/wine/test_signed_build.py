"""The signed build: tikmara.exe signed by scripts/windows/sign.sh as the build signs it, the
installer and its uninstaller by makensis through the installer script's !finalize and
!uninstfinalize, with a throwaway self-signed code-signing certificate made here. Each
file is verified with osslsigncode against that certificate, and the signed installer
installs and uninstalls under wine (test_wine_installer.py --ca, which verifies the
installed program and uninstaller too).

Run: /usr/bin/python3 tests/wine/test_signed_build.py --stage build-win/package/tikmara
     --version V --makensis makensis --nsi packaging/windows/tikmara.nsi --icon x.ico
     --sign-script scripts/windows/sign.sh [--artifacts DIR]
"""

import argparse
import os
import secrets
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
options = argparse.Namespace()


def run(args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)


def verify(path, ca):
    return run(["osslsigncode", "verify", "-CAfile", ca, "-in", path])


class SignedBuildTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        for tool in ("openssl", "osslsigncode", options.makensis):
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} missing: run scripts/deps.sh test")
        # Key, certificate and password live here only, and go with it.
        cls.tmp = Path(tempfile.mkdtemp(prefix="tikmara-signed-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.password = secrets.token_urlsafe(16)
        passfile = cls.tmp / "password"
        passfile.write_text(cls.password)
        cls.ca = cls.tmp / "cert.pem"
        made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Tikmara test signer", "-keyout", cls.tmp / "key.pem",
                    "-out", cls.ca, "-addext", "keyUsage=critical,digitalSignature",
                    "-addext", "extendedKeyUsage=codeSigning"])
        assert made.returncode == 0, made.stderr
        cls.p12 = cls.tmp / "cert.p12"
        made = run(["openssl", "pkcs12", "-export", "-in", cls.ca, "-inkey", cls.tmp / "key.pem",
                    "-out", cls.p12, "-passout", f"file:{passfile}"])
        assert made.returncode == 0, made.stderr

        # The packages' stage as the build leaves it, signed the build's way.
        cls.stage = cls.tmp / "stage"
        cls.stage.mkdir()
        for name in ("tikmara.exe", "copyright.txt"):
            shutil.copy2(Path(options.stage) / name, cls.stage / name)
        cls.scratch = cls.tmp / "scratch"
        cls.scratch.mkdir()
        env = dict(os.environ, TIKMARA_SIGN_PKCS12=str(cls.p12),
                   TIKMARA_SIGN_PASSWORD=cls.password, TMPDIR=str(cls.scratch))
        env.pop("TIKMARA_SIGN_TIMESTAMP_URL", None)
        cls.sign_output = run(["bash", options.sign_script, cls.stage / "tikmara.exe"], env=env)
        cls.setup = cls.tmp / f"tikmara-{options.version}-win64-setup.exe"
        cls.nsis_output = run([options.makensis, "-V2", "-INPUTCHARSET", "UTF8", "-NOCD",
                               f"-DVERSION={options.version}", f"-DSTAGE={cls.stage}",
                               f"-DOUTFILE={cls.setup}", f"-DICON={options.icon}",
                               f"-DSIGN={options.sign_script}", options.nsi], env=env)
        if cls.setup.exists():
            cls.setup.chmod(0o755)  # runnable, as the build leaves it

    def test_signing_ran(self):
        self.assertEqual(self.sign_output.returncode, 0, self.sign_output.stderr)
        self.assertEqual(self.nsis_output.returncode, 0,
                         self.nsis_output.stdout[-3000:] + self.nsis_output.stderr[-3000:])
        for out in (self.sign_output, self.nsis_output):
            self.assertNotIn(self.password, out.stdout + out.stderr)

    def test_signatures_verify_against_the_certificate(self):
        cases = [("program", self.stage / "tikmara.exe", 0),
                 ("installer", self.setup, 0),
                 # The check itself: the unsigned program fails it.
                 ("unsigned program", Path(options.stage) / "tikmara.exe", "fails")]
        for name, path, expected in cases:
            with self.subTest(name):
                res = verify(path, self.ca)
                if expected == 0:
                    self.assertEqual(res.returncode, 0, res.stdout[-2000:] + res.stderr[-2000:])
                    self.assertIn("Message digest algorithm  : SHA256", res.stdout)
                else:
                    self.assertNotEqual(res.returncode, 0, res.stdout[-2000:])

    def test_nothing_secret_is_left_behind(self):
        # The password file and the half-signed files are gone; the stage holds only
        # what the packages hold.
        self.assertEqual(sorted(p.name for p in self.scratch.iterdir()), [])
        self.assertEqual(sorted(p.name for p in self.stage.iterdir()),
                         ["copyright.txt", "tikmara.exe"])
        mode = stat.S_IMODE((self.stage / "tikmara.exe").stat().st_mode)
        self.assertEqual(mode, stat.S_IMODE((Path(options.stage) / "tikmara.exe").stat().st_mode))

    def test_signed_installer_installs_and_uninstalls(self):
        self.assertEqual(self.nsis_output.returncode, 0, "no installer")
        args = [sys.executable, HERE / "test_wine_installer.py", "--app", self.setup,
                "--version", options.version, "--ca", self.ca]
        if options.artifacts:
            args += ["--artifacts", options.artifacts]
        res = run(args, timeout=240)
        self.assertEqual(res.returncode, 0, res.stdout[-3000:] + res.stderr[-3000:])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for flag in ("--stage", "--version", "--makensis", "--nsi", "--icon", "--sign-script"):
        parser.add_argument(flag, required=True)
    parser.add_argument("--artifacts")
    ns, rest = parser.parse_known_args()
    vars(options).update(vars(ns))
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
