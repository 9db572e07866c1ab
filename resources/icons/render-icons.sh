#!/bin/bash
# Renders the application icon into the hicolor theme layout and into the Windows .ico.
# Run it after editing any tikmara*.svg; its outputs are committed, so a build needs
# neither rsvg-convert (librsvg2-bin) nor convert (imagemagick).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
id=io.github.corvelle.Tikmara
sizes=(16 24 32 48 64 72 96 128)

for tool in rsvg-convert convert; do
    command -v "$tool" >/dev/null || { echo "render-icons.sh: $tool not found" >&2; exit 1; }
done

# The full drawing blurs its hour marks below 32 px, so the two smallest sizes have
# their own simplified drawings.
source_for() {
    case $1 in
        16) echo "$here/tikmara-16.svg" ;;
        24) echo "$here/tikmara-24.svg" ;;
        *)  echo "$here/tikmara.svg" ;;
    esac
}

pngs=()
for n in "${sizes[@]}"; do
    dir=$here/hicolor/${n}x${n}/apps
    mkdir -p "$dir"
    rsvg-convert --width "$n" --height "$n" --output "$dir/$id.png" "$(source_for "$n")"
    pngs+=("$dir/$id.png")
done

# The same sizes as pixels for the program's resources: it hands every size to the window
# manager when its window is created, and these need no decoding.
mkdir -p "$here/pixels"
for n in "${sizes[@]}"; do
    convert "png:$here/hicolor/${n}x${n}/apps/$id.png" -depth 8 "RGBA:$here/pixels/$n.rgba"
done

mkdir -p "$here/hicolor/scalable/apps"
cp "$here/tikmara.svg" "$here/hicolor/scalable/apps/$id.svg"

# One .ico with every size, 32 bits per pixel, for the Windows build's resource script,
# and 256 px besides for Explorer's largest views (stored compressed, as PNG).
mkdir -p "$here/../windows"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rsvg-convert --width 256 --height 256 --output "$tmp/256.png" "$here/tikmara.svg"
convert "${pngs[@]}" "$tmp/256.png" -type TrueColorAlpha "$here/../windows/tikmara.ico"

echo "rendered ${#sizes[@]} sizes of $id"
