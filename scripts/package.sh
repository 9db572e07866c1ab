#!/usr/bin/env bash
# Builds the Debian package (installing what building needs) and prints its path;
# "package.sh install" also installs it with apt, which fetches its dependencies.
set -euo pipefail
. "$(dirname "$0")/lib/apt.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
# The package's files and members get the same modes whatever the caller's umask; their
# times are SOURCE_DATE_EPOCH, by default the commit's time (cmake/Reproducible.cmake).
umask 022
build=$here/build-package
bash "$here/scripts/deps.sh"
# Debian's own build flags, as a distribution's build would use: fortified C library
# calls, the stack protector, read-only relocations.
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIKMARA_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
# The program, its manual pages and its changelog.
cmake --build "$build"
rm -rf "$build/deb"
(cd "$build" && cpack -G DEB -B "$build/deb" >/dev/null)
deb=$(find "$build/deb" -maxdepth 1 -name 'tikmara_*.deb')
echo "$deb"
if [ "${1:-}" = install ]; then
    apt_get install -y "$deb" >&2
fi
