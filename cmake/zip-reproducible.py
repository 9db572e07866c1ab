#!/usr/bin/env python3
"""Writes a zip that depends on nothing but the files' bytes and the time given.

    zip-reproducible.py EPOCH OUT.zip DIR ENTRY...

ENTRY is a path under DIR, stored under that name. The entries go in sorted order, each
with the time EPOCH (seconds since 1970, as SOURCE_DATE_EPOCH gives it; a zip's time is
a local date with no zone, written here in UTC), mode 755 when the file is executable
and 644 otherwise, no owner and no other extra field; compressed with deflate at level 9.
"""
import os
import stat
import sys
import time
import zipfile


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    epoch, out, base, entries = int(argv[0]), argv[1], argv[2], sorted(argv[3:])
    # A zip's dates start in 1980.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name in entries:
            path = os.path.join(base, name)
            executable = os.stat(path).st_mode & stat.S_IXUSR
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix: the modes below are read
            info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv[1:])
