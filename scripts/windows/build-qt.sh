#!/usr/bin/env bash
# Builds a static, minimal Qt for 64-bit Windows (x86_64-w64-mingw32) from Debian's own
# qt6-base source package, once: the result is kept in a cache directory outside any build
# tree, keyed by the Qt version and the configure line, and later runs only print its path.
#
#   scripts/windows/build-qt.sh            builds (or finds) the Qt, prints its prefix last
#   TIKMARA_QT_JOBS=N                      build jobs (default: all cores)
#   TIKMARA_WIN_CACHE=DIR                  cache directory (default: ~/.cache/tikmara)
set -euo pipefail
. "$(dirname "$0")/../lib/apt.sh"
here=$(cd "$(dirname "$0")/../.." && pwd)
toolchain="$here/cmake/toolchain-mingw64.cmake"
cache=${TIKMARA_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tikmara}
jobs=${TIKMARA_QT_JOBS:-$(nproc)}

log() { echo "build-qt: $*" >&2; }

# The cross compilers, and the host Qt whose moc, rcc and uic the cross Qt uses (so its
# version is the version built).
pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev patch qt6-base-dev
      qt6-base-dev-tools cmake ninja-build)
install_missing "${pkgs[@]}"

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)   # e.g. 6.4.2+dfsg-10
qtver=${version%%+*}
qtver=${qtver%%-*}

# Small, not fast: the one program it serves draws a fixed window. Left out is what the
# program never reaches: dialogs and widgets it has no use for, style sheets (before Qt
# 6.7), the MIME database, gestures, text shaping (its texts are Chinese and digits,
# which the system's font engine lays out alone), the JPEG and GIF readers, document
# writers and readers.
# Kept though unused are the classes that other parts of Qt name without asking: in the
# Windows styles item views with the table view, text edit, input dialog, combo box; in
# Qt 6.4's compatibility code the tool bar. And
# FreeType, which the tests' offscreen platform draws with (the windows platform plugin
# no longer offers it, see qt-patches/). PCRE2 and double-conversion stay: Qt 6.4's core
# asks for them whatever the features say (PCRE2 without its JIT). No link-time optimization
# (-ltcg): Qt builds every mingw object as a big object (-Wa,-mbig-obj), which gcc 12's
# LTO plugin cannot read, so the bundled libraries' archives index nothing and the
# program's link fails.
# Qt 6.7 and later also build a Windows 11 style, which the program never uses (it asks
# for the windowsvista style on every Windows; see qt-patches/ for taking it out), and
# which alone reads the application's style sheet and names the graphics view. Without
# it, style sheets go on every version. (Placed where the list always had it, so that the
# cache key of a Qt before 6.7 stays as it was.)
before_6_7=0
if [ "$(printf '%s\n' "$qtver" 6.7 | sort -V | head -n1)" != 6.7 ]; then
    before_6_7=1
fi
stylesheet=(-no-feature-style-stylesheet)
configure_args=(
    -xplatform win32-g++ -release -static -static-runtime -optimize-size
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-zstd -no-pkg-config -no-glib -no-harfbuzz
    -qt-zlib -qt-libpng -qt-pcre -qt-freetype -qt-doubleconversion
    -no-feature-sql -no-feature-network -no-feature-xml -no-feature-concurrent
    -no-feature-printsupport -no-feature-androiddeployqt -no-feature-vulkan
    # Debian's source drops the tablet (wintab) headers the windows plugin would need.
    -no-feature-tabletevent
    -no-feature-mimetype -no-feature-gestures -no-feature-sha3-fast
    -no-feature-jalalicalendar -no-feature-islamiccivilcalendar
    -no-feature-jpeg -no-feature-gif -no-feature-movie
    -no-feature-imageformat_ppm -no-feature-imageformat_xbm
    -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
    -no-feature-undocommand -no-feature-filesystemmodel
    "${stylesheet[@]}" -no-feature-whatsthis
    -no-feature-filedialog -no-feature-fontdialog -no-feature-colordialog
    -no-feature-progressdialog -no-feature-errormessage -no-feature-wizard
    -no-feature-mdiarea -no-feature-dockwidget -no-feature-toolbox
    -no-feature-calendarwidget -no-feature-datetimeedit -no-feature-keysequenceedit
    -no-feature-dial -no-feature-lcdnumber -no-feature-splashscreen -no-feature-fontcombobox
    -no-feature-columnview
    -qt-host-path /usr
)
# The graphics view too, and with no style sheets the CSS parser (rich text then takes no
# CSS; the program shows none). The Fusion style, which no Windows program gets unless it
# asks, goes on every version. From Qt 6.7 on, configure takes -no-harfbuzz and builds
# HarfBuzz all the same, so the feature is turned off by name there; and the Windows 11
# style goes.
configure_args+=(-no-feature-graphicsview -no-feature-cssparser)
if [ "$before_6_7" = 0 ]; then
    configure_args+=(-no-feature-harfbuzz -no-feature-style-windows11)
fi
configure_args+=(-no-feature-style-fusion)
# What the program's Qt calls its prefix (QLibraryInfo): a static Qt loads no plugin from
# there, and the program's translations come from its resources.
fixed_prefix=/opt/tikmara-qt
# Changes to Qt's source, each for size (see the patches): all of qt-patches/ but those
# named for another Qt version (-<major>.<minor>.patch). A version with none of its own
# has not been looked at: the places they change move between versions, and without them
# the program would be larger, or (without the Windows 11 style's) differ from what the
# tests see.
patches=()
versioned=()
for p in "$here/scripts/windows/qt-patches"/*.patch; do
    case $p in
        *-[0-9].[0-9].patch | *-[0-9].[0-9][0-9].patch)
            v=${p##*-}
            versioned+=("${v%.patch}")
            [ "${p%-*.patch}-${qtver%.*}.patch" = "$p" ] || continue ;;
    esac
    patches+=("$p")
done
if ! printf '%s\n' "${versioned[@]}" | grep -qxF "${qtver%.*}"; then
    log "Qt $qtver: qt-patches/ has no patches for ${qtver%.*} (only for" \
        "$(printf '%s\n' "${versioned[@]}" | sort -uV | paste -sd, | sed 's/,/, /g'));" \
        "make that version's patches first"
    exit 1
fi
# The same Qt bytes wherever it is built (the program carries them, see
# scripts/reproducible.sh): the build folder's path is mapped away from the objects
# (__FILE__ of Qt's checks, debug information), the prefix that Qt records in itself is
# one fixed name (installed through DESTDIR, then moved into the cache; the installed
# text files name the real one instead), and resources
# carry the source package's time.
reproducible="file-prefix-map; prefix $fixed_prefix; SOURCE_DATE_EPOCH of debian/changelog"
key=$( { echo "$version"; printf '%s\n' "${configure_args[@]}"; cat "$toolchain";
         cat "${patches[@]}"; echo "$reproducible"; } | sha256sum | cut -c1-12)
prefix="$cache/qt-$qtver-mingw-static-$key"

if [ -f "$prefix/.complete" ]; then
    log "cached: $prefix"
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/qt-build.XXXXXX")
# apt of our own: the system's Debian entries again as deb-src, with lists and caches in
# a directory that goes with this run, so the system's apt is left as it was.
apt_dir=$(mktemp -d "${TMPDIR:-/tmp}/tikmara-apt.XXXXXX")
chmod 755 "$apt_dir"   # apt as root downloads as its own unprivileged user
trap 'rm -rf "$work" "$apt_dir"' EXIT
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
sys_list=/etc/apt/sources.list sys_parts=/etc/apt/sources.list.d
eval "$(apt-config shell sys_list Dir::Etc::SourceList/f sys_parts Dir::Etc::SourceParts/d)"
# deb822: every enabled stanza of type deb from Debian again as deb-src.
for f in "$sys_parts"/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:([^\n]*[ \t])?deb([ \t]|\n|$)/ && /(^|\n)URIs:[^\n]*debian/ \
             && !/(^|\n)Enabled:[ \t]*no/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
done >"$apt_dir/sources.list.d/deb-src.sources"
# One line per entry: deb lines from Debian again as deb-src.
for f in "$sys_list" "$sys_parts"/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^deb([[:space:]].*debian)/deb-src\1/p' "$f"
done >"$apt_dir/sources.list"
if ! [ -s "$apt_dir/sources.list.d/deb-src.sources" ] && ! [ -s "$apt_dir/sources.list" ]; then
    log "no Debian entry in $sys_list or $sys_parts to fetch the source from"
    exit 1
fi
private_apt=(-o Dir::Etc::SourceList="$apt_dir/sources.list"
             -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
             -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
log "reading the source lists into $apt_dir"
apt-get "${private_apt[@]}" update >"$apt_dir/update.log" 2>&1 \
    || { cat "$apt_dir/update.log" >&2; exit 1; }

log "fetching the qt6-base $version source"
(cd "$work" && apt-get "${private_apt[@]}" source --only-source "qt6-base=$version" \
    >"$work/source.log" 2>&1) || { cat "$work/source.log" >&2; exit 1; }
src=$(find "$work" -maxdepth 1 -type d -name 'qtbase*' -o -maxdepth 1 -type d -name 'qt6-base*' | head -n1)
[ -n "$src" ] && [ -x "$src/configure" ] || { log "no source tree in $work"; exit 1; }
for p in "${patches[@]}"; do
    log "applying $(basename "$p")"
    patch -d "$src" -p1 --forward --batch --silent <"$p" || { log "$(basename "$p") does not apply"; exit 1; }
done

# Where the host Qt keeps its CMake files (Qt6HostInfo among them).
multiarch=$(dpkg-architecture -a "$(dpkg --print-architecture)" -qDEB_HOST_MULTIARCH)
log "configuring ($qtver for x86_64-w64-mingw32, static)"
start=$(date +%s)
mkdir -p "$work/build"
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH
(cd "$work/build" && "$src/configure" -prefix "$fixed_prefix" "${configure_args[@]}" -- \
    -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$work=/qt" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$work=/qt") \
    >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; exit 1; }
log "building with $jobs jobs"
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 \
    || { grep -m20 -B2 -A10 'FAILED\|error:' "$work/build.log" >&2 || tail -n 60 "$work/build.log" >&2; exit 1; }
rm -rf "$prefix.partial"
DESTDIR="$work/dest" cmake --install "$work/build" >"$work/install.log" 2>&1 \
    || { tail -n 30 "$work/install.log" >&2; exit 1; }
mv "$work/dest$fixed_prefix" "$prefix.partial"
end=$(date +%s)

# Installed Qt records its prefix; the build is moved into place whole, so a cut-off run
# never leaves a prefix that looks complete.
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
{ grep -rlIFZ "$fixed_prefix" "$prefix" || [ $? -eq 1 ]; } | xargs -0r sed -i "s|$fixed_prefix|$prefix|g"
printf 'qt %s\nconfigure+build seconds %s\njobs %s\n' "$version" "$((end - start))" "$jobs" \
    >"$prefix/.complete"
log "built in $((end - start)) s: $prefix"
echo "$prefix"
