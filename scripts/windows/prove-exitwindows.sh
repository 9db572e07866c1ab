#!/usr/bin/env bash
# Shows what a real ExitWindowsEx does under wine, without risk to this machine: a probe
# (tests/wine/exitwindows_probe.c) calls it inside new user (root mapped to an unprivileged
# id), PID, mount, network, IPC and UTS namespaces, with a tmpfs over /run (no system bus,
# no systemd or logind socket) and a fresh wine prefix, all under strace. It prints every
# program executed, every socket connected and every signal sent, and fails if a signal
# went to a process outside the traced tree, if reboot(2) was called, or if anything but
# wine's own programs was executed. Not part of the test command.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/probe.exe" "$here/tests/wine/exitwindows_probe.c"
cat >"$work/inner.sh" <<'INNER'
set -u
mount -t tmpfs tmpfs /run
export HOME=/mnt/w/home WINEPREFIX=/mnt/w/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
unset DISPLAY DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
mkdir -p "$HOME"; cd /mnt/w
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wine64 /mnt/w/probe.exe
/usr/lib/wine/wineserver -w
INNER
timeout 300 unshare --user --map-root-user --pid --fork --mount-proc --mount --net --ipc --uts \
    bash -c "mount -t tmpfs tmpfs /mnt && mkdir /mnt/w && mount --bind '$work' /mnt/w &&
             exec strace -f -qq -o /mnt/w/strace.log -e trace=execve,connect,kill,tgkill,tkill,reboot \
                  bash /mnt/w/inner.sh"
python3 - "$work/strace.log" <<'CHECK'
import re, sys
# Everything from the probe's start on is what ExitWindowsEx set off; before it, the
# prefix was made (wine's device manager asks the system bus for drives, in vain here).
pids, targets, execs, connects, bad, started = set(), set(), set(), set(), [], False
for line in open(sys.argv[1]):
    m = re.match(r"(\d+) +(.*)", line)
    if not m:
        continue
    pids.add(int(m.group(1)))
    call = m.group(2)
    for t in re.findall(r"\b(?:tgkill|tkill|kill)\((-?\d+)", call):
        targets.add(int(t))
    if call.startswith("reboot("):
        bad.append(call)
    e = re.match(r'execve\("([^"]+)", \[(.*?)\]', call)
    if e and "ENOENT" not in call and "probe.exe" in e.group(2):
        started = True
    if not started:
        continue
    if e and "ENOENT" not in call:
        execs.add((e.group(1), e.group(2)[:120]))
    c = re.match(r"connect\(\d+, (.*?)\) = (.*)", call)
    if c:
        connects.add((c.group(1)[:100], c.group(2)[:40]))
print("executed from the probe's start on:"); [print("  ", p, a) for p, a in sorted(execs)]
print("sockets connected from the probe's start on:"); [print("  ", a, "->", r) for a, r in sorted(connects)]
outside = sorted(t for t in targets if t not in pids)
print("signals to processes outside the traced tree:", outside or "none")
print("reboot(2) calls:", bad or "none")
strays = [p for p, _ in execs if not p.startswith("/usr/lib/wine/")]
# A connect that failed reached nothing (the name service cache's socket is absent here).
foreign = [a for a, r in connects if not r.startswith("-1") and 'sun_path="socket"' not in a]
if outside or bad or strays or foreign or not any("--end-session" in a for _, a in execs):
    print("NOT PROVEN:", outside, bad, strays, foreign)
    sys.exit(1)
print("ExitWindowsEx ran wineboot --end-session --shutdown in this wine session only: no other")
print("program, no socket but the wine server's, no signal outside the namespace's tree.")
CHECK
