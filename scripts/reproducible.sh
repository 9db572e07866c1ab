#!/usr/bin/env bash
# Checks that one commit builds to the same bytes twice: the Debian package
# (scripts/package.sh) and the Windows artefacts (scripts/windows/build.sh: tikmara.exe,
# the portable zip, the unsigned installer). It clones the commit twice into a temporary
# folder and builds each clone in turn, the two differing in
#
#   the clone's path and depth    .../one/tikmara  and  .../second-build/a/longer/path/src
#   the build time                the second build runs after the first
#   the files' times              each clone is checked out afresh
#   the time zone                 UTC                  and  Pacific/Kiritimati (UTC+14)
#   the locale                    C.UTF-8              and  zh_CN.UTF-8 (else another one)
#   the umask                     022                  and  002
#
# then compares the files and names those that differ (with diffoscope's report when
# diffoscope is installed; it is not needed otherwise).
#
#   scripts/reproducible.sh [--linux | --windows] [--qt] [--keep] [COMMIT]
#       --linux      only the Debian package       --windows   only the Windows artefacts
#       --qt         each Windows build builds the static Qt afresh, in a cache folder of
#                    its own (some minutes more), rather than both taking the cached one
#       --keep       keep the clones and builds (kept anyway when something differs)
#       COMMIT       what to build (default HEAD; uncommitted changes are not built)
#   SOURCE_DATE_EPOCH=N   passed to both builds; unset, each build takes the commit's time
#   TIKMARA_REPRO_JOBS=N  build jobs (default 6)
#
# Exit status: 0 when every file is the same, 1 when one differs, 2 on a failed build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

linux=1 windows=1 qt=0 keep=0 commit=HEAD
while [ $# -gt 0 ]; do
    case $1 in
        --linux) windows=0 ;;
        --windows) linux=0 ;;
        --qt) qt=1 ;;
        --keep) keep=1 ;;
        -h | --help) sed -n '2,/^set -e/{/^set -e/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
        -*) echo "reproducible.sh: unknown option $1" >&2; exit 2 ;;
        *) commit=$1 ;;
    esac
    shift
done
[ "$linux$windows" != 00 ] || { echo "reproducible.sh: --linux and --windows exclude each other" >&2; exit 2; }
jobs=${TIKMARA_REPRO_JOBS:-6}

rev=$(git -C "$here" rev-parse --verify "$commit^{commit}")
if [ "$commit" = HEAD ] && [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
    echo "reproducible.sh: uncommitted changes are not built, only $rev" >&2
fi
# The repository itself (not a worktree's checkout), so that any commit of it can be cloned.
repo=$(cd "$here" && cd "$(git rev-parse --git-common-dir)" && pwd)

# A second locale that differs in everything the build could read: decimal mark, dates,
# collation, language.
locale2=C.UTF-8
for l in zh_CN.utf8 de_DE.utf8 en_GB.utf8; do
    if locale -a 2>/dev/null | grep -qxF "$l"; then
        locale2=${l%.utf8}.UTF-8
        break
    fi
done
[ "$locale2" != C.UTF-8 ] || echo "reproducible.sh: no second locale is installed; both builds use C.UTF-8" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/tikmara-repro.XXXXXX")
log() { echo "reproducible.sh: $*" >&2; }
start=$(date +%s)

# build N DIR TZ LOCALE UMASK: clones the commit into DIR and builds there; the log goes
# to $work/build-N.log.
build() {
    local n=$1 dir=$2 tz=$3 loc=$4 mask=$5
    mkdir -p "$(dirname "$dir")"
    git clone --quiet --no-checkout "$repo" "$dir"
    git -C "$dir" checkout --quiet --detach "$rev"
    log "build $n in $dir (TZ=$tz LC_ALL=$loc umask $mask)"
    (
        cd "$dir"
        umask "$mask"
        export TZ=$tz LC_ALL=$loc LANG=$loc LANGUAGE=
        export CMAKE_BUILD_PARALLEL_LEVEL=$jobs TIKMARA_WIN_JOBS=$jobs TIKMARA_WIN_TESTS=OFF
        # The unsigned build: a certificate in the caller's environment is not used.
        unset TIKMARA_SIGN_PKCS12 TIKMARA_SIGN_PASSWORD TIKMARA_SIGN_TIMESTAMP_URL
        if [ "$qt" = 1 ]; then
            export TIKMARA_WIN_CACHE=$work/qt-cache-$n TIKMARA_QT_JOBS=$jobs
        fi
        if [ "$linux" = 1 ]; then
            bash scripts/package.sh
        fi
        if [ "$windows" = 1 ]; then
            bash scripts/windows/build.sh build-win
        fi
    ) >"$work/build-$n.log" 2>&1 || { log "build $n failed; its log: $work/build-$n.log"; tail -n 30 "$work/build-$n.log" >&2; exit 2; }
}

# The artefacts of a built clone, relative to it.
artefacts() {
    local dir=$1
    (
        cd "$dir"
        if [ "$linux" = 1 ]; then
            ls build-package/deb/tikmara_*.deb
        fi
        if [ "$windows" = 1 ]; then
            ls build-win/package/tikmara/tikmara.exe build-win/tikmara-*-win64.zip \
                build-win/tikmara-*-win64-setup.exe
        fi
    )
}

one=$work/one/tikmara
two=$work/second-build/a/longer/path/src
build 1 "$one" UTC C.UTF-8 022
build 2 "$two" Pacific/Kiritimati "$locale2" 002

status=0
mapfile -t files < <(artefacts "$one")
[ ${#files[@]} -gt 0 ] || { log "build 1 made no artefact"; exit 2; }
for f in "${files[@]}"; do
    if [ ! -f "$two/$f" ]; then
        log "only build 1 has $f"
        status=1
        continue
    fi
    sum1=$(sha256sum <"$one/$f" | cut -d' ' -f1)
    sum2=$(sha256sum <"$two/$f" | cut -d' ' -f1)
    if [ "$sum1" = "$sum2" ]; then
        printf 'same     %s  %s\n' "$sum1" "$(basename "$f")"
    else
        printf 'DIFFERS  %s  %s\n         %s  (build 2)\n' "$sum1" "$(basename "$f")" "$sum2"
        cmp "$one/$f" "$two/$f" | sed 's/^/         /' || true
        status=1
        if command -v diffoscope >/dev/null; then
            report=$work/diffoscope-$(basename "$f").txt
            diffoscope --text "$report" "$one/$f" "$two/$f" >/dev/null 2>&1 || true
            log "diffoscope's report on $(basename "$f"): $report"
            head -n 60 "$report" >&2
        fi
    fi
done

log "commit $rev, $(($(date +%s) - start)) s for both builds and the comparison"
if [ "$status" = 0 ] && [ "$keep" = 0 ]; then
    rm -rf "$work"
else
    log "the clones, their builds and logs are kept in $work"
fi
if [ "$status" = 0 ]; then
    log "the two builds are the same, bit for bit"
else
    log "the two builds differ"
fi
exit "$status"
