#!/bin/bash
# Checks the packaging metadata the way distributions and software centres will:
# the desktop entry, the AppStream metainfo on its own and laid out as installed
# together with the icons. Fails on any error or warning; hints and pedantic notes pass.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
id=io.github.corvelle.Tikmara
desktop=$here/$id.desktop
metainfo=$here/$id.metainfo.xml
failed=0

fail() { echo "FAIL: $*" >&2; failed=1; }

for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "validate.sh: $tool not found" >&2; exit 2; }
done

# desktop-file-validate exits 0 on warnings and on errors it calls "will be fatal in the
# future", so its output is what decides.
out=$(desktop-file-validate "$desktop" 2>&1); rc=$?
[ -n "$out" ] && echo "$out"
if [ $rc -ne 0 ] || grep -qE ': (error|warning):' <<<"$out"; then
    fail "desktop-file-validate: $desktop"
fi

# appstreamcli already fails on errors and warnings; the grep also holds if a later
# version turns one of them into a non-failing severity.
check_appstream() {
    local out rc
    out=$(appstreamcli "$@" 2>&1); rc=$?
    echo "$out"
    if [ $rc -ne 0 ] || grep -qE '^ *[EW]: ' <<<"$out"; then
        fail "appstreamcli $*"
    fi
}
check_appstream validate --no-net --pedantic "$metainfo"

# As installed, the metainfo's launchable must find the desktop entry.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/usr/share/applications" "$tree/usr/share/metainfo" "$tree/usr/share/icons"
cp "$desktop" "$tree/usr/share/applications/"
cp "$metainfo" "$tree/usr/share/metainfo/"
cp -r "$here/icons/hicolor" "$tree/usr/share/icons/"
check_appstream validate-tree --no-net "$tree"

# The entry's Icon= must name an icon that is installed in every size the theme needs.
icon=$(sed -n 's/^Icon=//p' "$desktop")
for n in 16 24 32 48 64 72 96 128; do
    png=$here/icons/hicolor/${n}x${n}/apps/$icon.png
    [ -f "$png" ] || { fail "missing $png"; continue; }
    # Width and height are the big-endian words at bytes 16 and 20 of the PNG header.
    read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [ "${w:-0}x${h:-0}" = "${n}x${n}" ] || fail "$png is ${w:-?}x${h:-?}, not ${n}x${n}"
done
[ -f "$here/icons/hicolor/scalable/apps/$icon.svg" ] || fail "missing scalable $icon.svg"

[ $failed -eq 0 ] && echo "packaging metadata: OK"
exit $failed
