#!/bin/bash
# own-session.sh WINE64 PROGRAM [ARGS...]: runs a Windows test program under wine in a
# throwaway prefix of its own, on the X display it is given (xvfb-run), so that it can
# use Qt's Windows platform without sharing wine's desktop with the tests that run
# without a display. The prefix goes when the program has ended.
set -u
wine=$1
shift
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tikmara-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
wm=
cleanup() {
    "$server" -k 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$prefix"
}
trap cleanup EXIT
"$wine" wineboot --init >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
# wine maps and activates windows promptly only under a window manager.
if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
fi
"$wine" "$@"
