#!/bin/bash
# real-shutdown.sh WINE64 PROGRAM [ARGS...]: runs a Windows test program where a real
# ExitWindowsEx can end nothing but a throwaway wine session: in new PID, mount and
# network namespaces (a reboot(2) there ends only the namespace, and neither the system
# bus nor systemd's sockets can be reached), on a throwaway X display (xvfb-run) and
# wine prefix (own-session.sh). Needs root for the namespaces; exits 77 (skipped)
# without them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if ! unshare --pid --fork --mount-proc --net true 2>/dev/null; then
    echo "real-shutdown.sh: no namespaces here; skipped" >&2
    exit 77
fi
exec unshare --pid --fork --mount-proc --net -- bash -c '
    set -e
    for d in /run/dbus /run/systemd /run/user; do
        [ -d "$d" ] && mount -t tmpfs tmpfs "$d"
    done
    ip link set lo up 2>/dev/null || true
    export TIKMARA_REAL_EXITWINDOWSEX=sandboxed
    # Not exec: as the namespace'"'"'s first process, xvfb-run would miss the X server'"'"'s
    # ready signal.
    xvfb-run -a -s "-screen 0 1280x1024x24" "$0/own-session.sh" "$@"
    exit $?
' "$here" "$@"
