"""Benchmarks of the program against the floor (a bare Qt window of the same make-up).

Run through bench/run.sh, which builds both first. Everything runs on private X
servers with openbox and private D-Bus buses (tests/e2e/harness.py); nothing
reaches the desktop or the machine's buses.

Three phases:

1. Start-up and memory, one process at a time, program and floor taking turns
   (A B A B ...), a warm-up round first. Start-up runs from just before the
   exec to the first drawing into the mapped main window; RSS and PSS are read
   from smaps_rollup 5 s after the start. Alone, because PSS shares the pages
   of the Qt libraries among all processes that map them; for the same reason
   a pair is run again when other processes mapping Qt came or went between
   its two runs. Each program run
   then times a short countdown: the end box's first drawing against the
   click that started it plus the requested duration. Among them, start-ups
   only of program, floor and bare window (the floor with Qt's default font
   instead of the program's Chinese one) taking turns, 10 per round of each;
   the table gives the program against the bare window, and the slowest and
   fastest start against the median. Each start also records the hypervisor's
   steal time over it (/proc/stat), given beside the table: on a shared host
   the slow starts are the ones during which it ran other guests.
2. Idle and busy cost. Per round the program and the floor run at the same
   time, each on an X server of its own: 30 s with only the 1 Hz panel ticking,
   then 30 s with the stopwatch, a long countdown and an armed shutdown
   (on the floor: timers doing the least that those features do). CPU time
   and context switches are per process, so two idle processes on a
   machine with spare cores do not change each other's figures, and a round
   takes half as long; --sequential runs them one after the other instead.
3. Timing accuracy: one program runs the stopwatch for 60 ticks (600 with
   --long) on a server of its own, alongside phase 2. The ticks are the
   repaints of the elapsed-time field, timed against CLOCK_MONOTONIC from the
   click (sent through XTEST, so its time is known to a fraction of a ms).
   Drift is how much later the last ten ticks come than the first ten.

Features are driven by clicks on their buttons; a feature that does not react
(the field that its start changes still looks the same a second later) is
reported as n/a.
"""

import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import threading
import time
from collections import namedtuple
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE))

import harness  # noqa: E402
from harness import Session, Window  # noqa: E402
import xwatch  # noqa: E402
from xwatch import XWatch, share_xlib_between_threads  # noqa: E402

CENTRAL_HEIGHT = 282
MEMORY_AT = 5.0  # seconds after the start
COUNTDOWN_SECONDS = 3
# Extra start-ups of each subject per round: starts scatter by 10-20 % on a quiet
# machine, so 25 starts put the median ratio within about ±3 %, 50 within ±2 %.
QUICK_STARTUPS = 9


def _inside(box, x, y, w, h):
    return (box[0] + x, box[1] + y, w, h)


# Widget rectangles in the central widget (group box origin + geometry in Unit1.ui);
# the floor places its widgets the same way.
_GB1, _GB3, _GB4 = (8, 12), (8, 108), (8, 168)
RECTS = {
    "Edit1": _inside(_GB1, 80, 20, 121, 21),
    "Edit3": _inside(_GB1, 80, 54, 121, 21),
    "Button1": _inside(_GB1, 220, 52, 85, 25),
    "Edit4": _inside(_GB3, 80, 20, 45, 21),
    "Edit5": _inside(_GB3, 156, 20, 45, 21),
    "Edit6": _inside(_GB3, 228, 20, 45, 21),
    "Button3": _inside(_GB3, 308, 18, 97, 25),
    "Edit8": _inside(_GB4, 156, 20, 45, 21),
    "Edit9": _inside(_GB4, 228, 20, 45, 21),
    "Button4": _inside(_GB4, 308, 18, 97, 25),
}

Sample = namedtuple("Sample", "t cpu_ticks run_ns switches voluntary threads")
CLK_TCK = os.sysconf("SC_CLK_TCK")


def log(msg):
    print(f"[{time.strftime('%H:%M:%S')}] {msg}", flush=True)


# --------------------------------------------------------------------------
# /proc


def sample(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    cpu_ticks = int(fields[11]) + int(fields[12])  # utime + stime (fields 14 and 15)
    switches = voluntary = run_ns = threads = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            status = Path(f"/proc/{pid}/task/{task}/status").read_text()
            run_ns += int(Path(f"/proc/{pid}/task/{task}/schedstat").read_text().split()[0])
        except OSError:
            continue  # a thread that just ended
        counts = {k: int(v) for k, v in re.findall(r"^(\w*voluntary)_ctxt_switches:\s+(\d+)",
                                                   status, re.M)}
        switches += counts["voluntary"] + counts["nonvoluntary"]
        voluntary += counts["voluntary"]
        threads += 1
    return Sample(time.monotonic(), cpu_ticks, run_ns, switches, voluntary, threads)


def steal_ms():
    """Time that the hypervisor gave to something else while this machine's virtual cores
    wanted to run, summed over the cores, since boot (0 on real hardware)."""
    fields = Path("/proc/stat").read_text().split("\n", 1)[0].split()
    return int(fields[8]) * 1000 / CLK_TCK if len(fields) > 8 else 0.0


def cost(a, b):
    """CPU seconds (utime+stime), CPU % (scheduler run time) and switches/s from a to b."""
    span = b.t - a.t
    return {
        "cpu_s": (b.cpu_ticks - a.cpu_ticks) / CLK_TCK,
        "cpu_pct": (b.run_ns - a.run_ns) / 1e9 / span * 100,
        "switches": (b.switches - a.switches) / span,
        # the program's own waits; the rest are preemptions, i.e. the machine's load
        "voluntary": (b.voluntary - a.voluntary) / span,
        "threads": (a.threads, b.threads),
    }


def memory(pid):
    """RSS, PSS and USS (private pages only) in MiB."""
    text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    kb = {k: int(v) for k, v in re.findall(r"^(\w+):\s+(\d+) kB", text, re.M)}
    uss = kb["Private_Clean"] + kb["Private_Dirty"]
    return kb["Rss"] / 1024, kb["Pss"] / 1024, uss / 1024


def other_qt_processes(pid):
    """Other processes mapping Qt: they take their share of its pages off the PSS."""
    n = 0
    for d in os.listdir("/proc"):
        if d.isdigit() and int(d) != pid:
            try:
                if b"libQt6Core.so" in Path(f"/proc/{d}/maps").read_bytes():
                    n += 1
            except OSError:
                pass
    return n


# --------------------------------------------------------------------------
# Subjects and their running instances


class Subject:
    """The program or a floor, with the session and watcher it runs under."""

    def __init__(self, name, path, session, args=()):
        self.name, self.path, self.session, self.args = name, path, session, tuple(args)
        self.watch = XWatch(session)
        session.move_mouse(*self.rest_point())

    def rest_point(self):
        w, h = self.session.screen_size()
        return w - 1, h - 1

    def close(self):
        self.watch.close()


class Instance:
    """One start of a subject, up to its first drawing."""

    def __init__(self, subject, lang):
        self.subject, self.session, self.watch = subject, subject.session, subject.watch
        steal0 = steal_ms()
        self.t0 = time.monotonic()
        self.app = self.session.launch(subject.path, args=subject.args, lang=lang)
        pid = self.app.pid
        self.win = self.watch.first_visible(
            self.t0, lambda xid: Window(self.session, xid).pid() == pid, timeout=20)
        if not self.win:
            raise RuntimeError(f"{subject.name}: no window drawn within 20 s\n{self.app.stderr}")
        # CPU time up to (a few ms after) the first drawing: less affected than the
        # wall-clock time by what else the machine is doing.
        self.startup_cpu_ms = sample(self.pid).run_ns / 1e6
        self.steal_ms = steal_ms() - steal0
        self.window = Window(self.session, self.win.xid)
        self.menu_height = self.window.geometry().height - CENTRAL_HEIGHT

    @property
    def pid(self):
        return self.app.pid

    def startup_ms(self):
        return (self.win.visible - self.t0) * 1000

    def rect(self, name):
        x, y, w, h = RECTS[name]
        return (x, y + self.menu_height, w, h)

    def click(self, name):
        """Clicks the middle of a widget; returns the times just before the press and
        just after the release was sent."""
        x, y, w, h = self.rect(name)
        self.session.xdotool("mousemove", "--window", str(self.win.xid), "--sync",
                             str(x + w // 2), str(y + h // 2))
        return xwatch.click(self.session)

    def type_into(self, name, text, clear=False):
        """Clicks a field, goes to its end and types (after one backspace with clear)."""
        self.click(name)
        self.session.key("End", *(["BackSpace"] if clear else []))
        self.session.type(text)

    def repainted(self, name, after, timeout=1.0):
        return self.watch.damage_in(self.win.xid, self.rect(name), after, timeout)

    def looks(self, name):
        """The widget's pixels as on screen."""
        return self.window.screenshot().crop(*self.rect(name))

    def reaction(self, button, field):
        """Clicks button; if field then looks different, returns when the click was
        done (the button reacts to the release), else None.

        Qt may redraw a field only because it lies in the bounding box of other
        redrawn widgets, hence the look: the fields are chosen so that the focus
        leaving the field just typed into does not change them. The click's time
        is the reference of the timing figures: the start's own repaint comes a
        few ms after the timer has been started, more on its first paint of new
        glyphs.
        """
        before = self.looks(field)
        pressed, released = self.click(button)
        if self.repainted(field, pressed) is None or self.looks(field) == before:
            return None
        return released

    def report_drawing(self, on):
        self.watch.report_drawing(self.win.xid, on)

    def rest_mouse(self):
        self.session.move_mouse(*self.subject.rest_point())

    def terminate(self):
        self.app.terminate()
        self.watch.forget_before(time.monotonic())


# Features, each started by a click and seen in a field that the start changes.


def start_stopwatch(inst):
    return inst.reaction("Button1", "Edit1")  # the start stamp


def start_countdown(inst, seconds):
    inst.type_into("Edit6", str(seconds), clear=True)
    return inst.reaction("Button3", "Edit5")  # the fields turn grey


def arm_shutdown(inst):
    # Second "099" is no decimal text of a second, so this never fires.
    inst.type_into("Edit9", "99")
    return inst.reaction("Button4", "Edit8")  # the fields turn grey


def start_busy(inst):
    """Starts the three features; returns the names of those that reacted."""
    running = []
    if start_stopwatch(inst):
        running.append("stopwatch")
    if start_countdown(inst, 99999):  # 27 h
        running.append("countdown")
    if arm_shutdown(inst):
        running.append("shutdown")
    inst.rest_mouse()
    return running


def sleep_until(t):
    left = t - time.monotonic()
    if left > 0:
        time.sleep(left)


# --------------------------------------------------------------------------
# Phases


class Results:
    def __init__(self):
        self.values = {}  # (figure, subject) -> list
        self.busy_features = {}
        self.lock = threading.Lock()

    def add(self, figure, subject, value):
        with self.lock:
            self.values.setdefault((figure, subject), []).append(value)

    def get(self, figure, subject):
        return self.values.get((figure, subject), [])


def quick_start(subject, results, lang):
    inst = Instance(subject, lang)
    inst.terminate()
    results.add("startup", subject.name, inst.startup_ms())
    results.add("startup_cpu", subject.name, inst.startup_cpu_ms)
    results.add("startup_steal", subject.name, (inst.startup_ms(), inst.steal_ms))


def quick_startups(subjects, pairs, results, lang):
    """Start-ups only, the subjects taking turns; more of them than of the full runs,
    as start-up times scatter most."""
    for _ in range(pairs):
        for subject in subjects:
            quick_start(subject, results, lang)


def phase_startup_memory(prog, floor, bare, rounds, results, lang):
    """bare (the floor with Qt's default font) is only started, once more per round,
    so that it has as many start-ups as the program."""
    retries = rounds  # at most, so that a busy machine cannot drag the run on
    for r in range(rounds + 1):
        warm = r == 0
        label = "warm-up" if warm else f"round {r}"
        if warm:
            Instance(bare, lang).terminate()
        else:
            quick_startups((prog, floor, bare), QUICK_STARTUPS, results, lang)
            quick_start(bare, results, lang)
        # Other processes that map Qt take their share of its pages off the PSS, so a
        # pair counts only when both saw as many of them; else it is run again.
        while True:
            pair = [full_run(s, lang, label) for s in (prog, floor)]
            if warm or pair[0]["others"] == pair[1]["others"] or not retries:
                break
            retries -= 1
            log(f"{label}: other Qt processes changed ({pair[0]['others']} → "
                f"{pair[1]['others']}), once more")
        if warm:
            continue
        results.add("load_startup", "machine", os.getloadavg()[0])
        for subject, run in zip((prog, floor), pair):
            for key, value in run.items():
                if value is not None:
                    results.add(key, subject.name, value)


def full_run(subject, lang, label):
    """One start: start-up, memory 5 s after it and, for the program, a countdown."""
    inst = Instance(subject, lang)
    try:
        sleep_until(inst.t0 + MEMORY_AT)
        rss, pss, uss = memory(inst.pid)
        others = other_qt_processes(inst.pid)
        log(f"{label} {subject.name}: start-up {inst.startup_ms():.0f} ms, "
            f"RSS {rss:.1f} MiB, PSS {pss:.1f} MiB, USS {uss:.1f} MiB "
            f"({others} other Qt processes)")
        end_box = None
        if subject.name == "program":
            end_box = countdown_end_box(inst)
            if end_box is not None:
                log(f"  countdown end box {end_box:+.1f} ms after {COUNTDOWN_SECONDS} s")
    finally:
        inst.terminate()
    return {"startup": inst.startup_ms(), "startup_cpu": inst.startup_cpu_ms,
            "startup_steal": (inst.startup_ms(), inst.steal_ms), "rss": rss,
            "pss": pss, "uss": uss, "others": others, "end_box": end_box}


def countdown_end_box(inst):
    """Error of the countdown end box's first drawing against the requested duration, ms."""
    started = start_countdown(inst, COUNTDOWN_SECONDS)
    inst.rest_mouse()
    if started is None:
        return None
    main = inst.win.xid
    box = inst.watch.first_visible(
        started, lambda xid: xid != main and Window(inst.session, xid).pid() == inst.pid,
        timeout=COUNTDOWN_SECONDS + 3)
    if not box:
        return None
    return (box.visible - started - COUNTDOWN_SECONDS) * 1000  # the click to its drawing


def phase_costs(prog, floor, rounds, window, results, lang, sequential):
    pairs = [[prog], [floor]] if sequential else [[prog, floor]]
    for r in range(1, rounds + 1):
        for group in pairs:
            insts = [Instance(s, lang) for s in group]
            try:
                t_idle = max(i.t0 for i in insts) + MEMORY_AT
                for i in insts:
                    i.report_drawing(False)
                sleep_until(t_idle)
                before = [sample(i.pid) for i in insts]
                sleep_until(t_idle + window)
                after = [sample(i.pid) for i in insts]
                idle = [cost(a, b) for a, b in zip(before, after)]
                running = []
                for i in insts:
                    i.report_drawing(True)
                    running.append(start_busy(i))
                    i.report_drawing(False)
                t_busy = time.monotonic() + 1.0
                sleep_until(t_busy)
                before = [sample(i.pid) for i in insts]
                sleep_until(t_busy + window)
                after = [sample(i.pid) for i in insts]
                busy = [cost(a, b) for a, b in zip(before, after)]
            finally:
                for i in insts:
                    i.terminate()
            for inst, c_idle, c_busy, feats in zip(insts, idle, busy, running):
                name = inst.subject.name
                log(f"round {r} {name}: idle {c_idle['cpu_s']:.2f} s, {c_idle['cpu_pct']:.3f} %, "
                    f"{c_idle['switches']:.2f} switches/s; busy ({', '.join(feats) or 'nothing'}) "
                    f"{c_busy['cpu_s']:.2f} s, {c_busy['cpu_pct']:.3f} %, "
                    f"{c_busy['switches']:.2f} switches/s")
                for key in ("cpu_s", "cpu_pct", "switches", "voluntary"):
                    results.add(f"idle_{key}", name, c_idle[key])
                    if feats:
                        results.add(f"busy_{key}", name, c_busy[key])
                with results.lock:
                    results.busy_features.setdefault(name, set()).update(feats)
                for kind, c in (("idle", c_idle), ("busy", c_busy)):
                    if c["threads"][0] != c["threads"][1]:
                        results.add(f"threads_{kind}", name, c["threads"])
            results.add("load", "machine", os.getloadavg()[0])


def phase_accuracy(prog, ticks, results, lang, errors):
    try:
        inst = Instance(prog, lang)
        try:
            sleep_until(inst.t0 + MEMORY_AT)
            started = start_stopwatch(inst)
            inst.rest_mouse()
            if started is None:
                log("stopwatch: no reaction to Button1, accuracy n/a")
                return
            sleep_until(started + ticks + 0.5)
            repaints = inst.watch.damages_in(inst.win.xid, inst.rect("Edit3"), started + 0.5)
        finally:
            inst.terminate()
        # One tick may be drawn as several rectangles: a tick is the first of a burst.
        tick_times = [t for n, t in enumerate(repaints) if n == 0 or t - repaints[n - 1] > 0.3]
        late = {}  # tick number -> ms after the click + number
        for t in tick_times:
            k = round(t - started)
            late.setdefault(k, (t - started - k) * 1000)
        # The first ticks are late by the time the click takes to reach the handler and
        # the repaint; drift is what adds to that. A single tick can come a few ms late
        # when the machine is busy, hence medians of ten.
        first = [late[i] for i in range(1, 11) if i in late]
        if len(first) < 5:
            log(f"stopwatch: no ticks seen ({len(tick_times)} repaints)")
            return
        base = statistics.median(first)
        log(f"stopwatch: ticks 1–10 {base:+.2f} ms after the click + n s")
        results.add("tick_1", prog.name, base)
        for k in sorted({60, ticks}):
            last = [late[i] for i in range(k - 9, k + 1) if i in late]
            if len(last) >= 5:
                drift = statistics.median(last) - base
                log(f"stopwatch: ticks {k - 9}–{k} {drift:+.2f} ms against ticks 1–10")
                results.add(f"drift_{k}", prog.name, drift)
            else:
                log(f"stopwatch: ticks {k - 9}–{k} not seen ({len(tick_times)} ticks)")
    except BaseException as exc:  # reported by the main thread
        errors.append(exc)


# --------------------------------------------------------------------------
# Report


def stats(values):
    if not values:
        return None
    return statistics.median(values), min(values), max(values), len(values)


def fmt(st, digits):
    if st is None:
        return "n/a"
    med, lo, hi, n = st
    if n == 1:
        return f"{med:.{digits}f} (1 run)"
    return f"{med:.{digits}f} ({lo:.{digits}f}–{hi:.{digits}f})"


def machine():
    cores = os.cpu_count()
    mem = int(re.search(r"MemTotal:\s+(\d+)", Path("/proc/meminfo").read_text()).group(1))
    debian = Path("/etc/debian_version").read_text().strip()
    qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"],
                        capture_output=True, text=True).stdout.split("+")[0] or "?"
    cpuinfo = Path("/proc/cpuinfo").read_text()
    model = re.search(r"^model name\s*:\s*(\S+\s+\S+)", cpuinfo, re.M)  # the family only
    cpu = model.group(1) if model else "x86-64"
    vm = "a virtual machine, " if re.search(r"^flags\s*:.*\bhypervisor\b", cpuinfo, re.M) else ""
    return (f"{vm}{cores} cores ({cpu}), {mem / 1024 / 1024:.0f} GiB memory, Debian {debian}, "
            f"Qt {qt}, Xvfb + openbox")


def startup_rows(results):
    """Start-up against the bare window (the floor with Qt's default font, in the floor
    column), and the spread: the slowest and the fastest start against the median."""
    P, F, B = "program", "floor", "bare"
    ps, fs, bs = (stats(results.get("startup", n)) for n in (P, F, B))
    if not ps:
        return []
    rows = []
    if bs:
        ratio = round(ps[0]) / round(bs[0])
        rows.append(("Start-up to the window drawn, against a bare Qt window with the default "
                     "font, ms", fmt(ps, 0), fmt(bs, 0), f"{ratio:.2f}×", "≤ 1.10× bare",
                     "yes" if round(ratio, 2) <= 1.10 else "no"))

    def spread(st):
        med, lo, hi, n = st
        return f"{hi / med:.2f}× and {lo / med:.2f}× ({n} starts)"

    slowest = round(ps[2] / ps[0], 2)
    rows.append(("Start-up: slowest and fastest start against the median", spread(ps),
                 spread(fs) if fs else "—", "—", "slowest ≤ 1.5× median",
                 "yes" if slowest <= 1.5 else "no"))
    return rows


def steal_line(results):
    """The hypervisor's steal during the start-ups, and during each subject's slowest one:
    on a shared host the slow starts are those during which it ran other guests."""
    pairs = {n: results.get("startup_steal", n) for n in ("program", "floor", "bare")}
    every = [st for ps in pairs.values() for _, st in ps]
    if not every or max(every) <= 0:
        return ""
    slowest = "; ".join(f"{n} {max(ps)[1]:.0f} ms" for n, ps in pairs.items() if ps)
    return (f"Steal (time the hypervisor ran something else while this machine's cores "
            f"wanted to run), summed over the cores, during a start-up: median "
            f"{statistics.median(every):.0f} ms ({min(every):.0f}–{max(every):.0f}); during "
            f"the slowest start of each: {slowest}.")


def report(results, args, elapsed):
    P, F = "program", "floor"
    rows = []
    # figure, label, digits, target text, check(prog_median, floor_median)
    figures = [
        ("startup", "Start-up to the window drawn, ms", 0, "≤ 1.15× floor",
         lambda p, f: p <= 1.15 * f),
        ("startup_cpu", "Start-up: CPU time to the window drawn, ms", 1, "", None),
        ("rss", "RSS 5 s after start, MiB", 1, "", None),
        ("pss", "PSS 5 s after start, MiB", 1, "≤ 1.10× floor", lambda p, f: p <= 1.10 * f),
        ("uss", "USS (private pages) 5 s after start, MiB", 1, "", None),
        ("idle_cpu_s", f"Idle: CPU over {args.window:g} s (utime+stime), s", 2, "", None),
        ("idle_cpu_pct", "Idle: CPU (scheduler run time), %", 3, "≤ 0.05 %",
         lambda p, f: p <= 0.05),
        ("idle_switches", "Idle: context switches, all threads, /s", 2, "≤ 2 /s",
         lambda p, f: p <= 2),
        ("idle_voluntary", "Idle: of which voluntary (own waits), /s", 2, "", None),
        ("busy_cpu_s", f"Busy: CPU over {args.window:g} s (utime+stime), s", 2, "", None),
        ("busy_cpu_pct", "Busy: CPU (scheduler run time), %", 3, "", None),
        ("busy_switches", "Busy: context switches, all threads, /s", 2, "", None),
        ("busy_voluntary", "Busy: of which voluntary (own waits), /s", 2, "", None),
        ("tick_1", "Stopwatch ticks 1–10 after the click + n s (median), ms", 2, "", None),
        ("drift_60", "Stopwatch drift, ticks 51–60 against 1–10, ms", 2, "", None),
        ("drift_600", "Stopwatch drift, ticks 591–600 against 1–10, ms", 2,
         "within ±5 ms",
         lambda p, f: abs(p) <= 5),
        ("end_box", f"Countdown end box drawn − (click + {COUNTDOWN_SECONDS} s), ms", 1,
         "within 50 ms", lambda p, f: 0 <= p <= 50),
    ]
    for key, label, digits, target, check in figures:
        ps, fs = stats(results.get(key, P)), stats(results.get(key, F))
        ratio = f"{ps[0] / fs[0]:.2f}×" if ps and fs and fs[0] else "—"
        met = ""
        if target:
            # Judged as shown: a median of 60 switches in a window a hair under 30 s
            # reads 2.00 and meets "≤ 2".
            shown = [round(s[0], digits) if s else None for s in (ps, fs)]
            met = "n/a" if ps is None else ("yes" if check(*shown) else "no")
        floor_text = fmt(fs, digits) if fs else "—"
        rows.append((label, fmt(ps, digits), floor_text, ratio, target, met))

    rows[1:1] = startup_rows(results)

    head = ("Figure", "Tikmara, median (min–max)", "Floor, median (min–max)", "Ratio", "Target",
            "Met")
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    busy = results.busy_features.get(P, set())
    when = datetime.date.today().isoformat()
    intro = [
        f"Measured {when} on {machine()}.",
        f"{args.rounds} rounds after a warm-up; idle and busy windows of {args.window:g} s; "
        f"start-ups {QUICK_STARTUPS + 1} per round each of the program, the floor and the bare "
        "window (the floor with Qt's default font), taking turns; "
        f"phase 2 {'sequential' if args.sequential else 'program and floor side by side'}; "
        f"whole run {elapsed / 60:.1f} min.",
        f"Busy: {', '.join(sorted(busy)) if busy else 'no feature reacted to its button'} "
        "running besides the 1 Hz panel.",
    ]
    load = results.get("load_startup", "machine")
    if load:
        intro.append(f"Load average (1 min) of the machine during phase 1: "
                     f"{min(load):.1f}–{max(load):.1f}.")
    load = results.get("load", "machine")
    if load:
        intro.append(f"Load average (1 min) of the machine during phase 2: "
                     f"{min(load):.1f}–{max(load):.1f}.")
    steal = steal_line(results)
    if steal:
        intro.append(steal)
    others = results.get("others", P) + results.get("others", F)
    if others:
        intro.append(f"Other processes mapping Qt on the machine while memory was read: "
                     f"{min(others)}–{max(others)} (they share the library pages, lowering PSS; "
                     "a pair of program and floor that saw different numbers was run again, "
                     "at most as many repeats as rounds).")
    if not args.long:
        intro.append("600 ticks: run with `--long` (the ticks take 10 minutes; the run about 12).")
    text = "\n".join(intro) + "\n\n" + "\n".join(lines) + "\n"
    notes = []
    for name in (P, F):
        for kind in ("idle", "busy"):
            changes = results.get(f"threads_{kind}", name)
            if changes:
                seen = ", ".join(sorted({f"{a} → {b}" for a, b in changes}))
                notes.append(f"{name}, {kind}: the thread count changed ({seen}) in "
                             f"{len(changes)} of {args.rounds} windows; a thread that ends "
                             "takes its context switches out of the sum.")
    if notes:
        text += "\n" + "\n".join(f"- {n}" for n in notes) + "\n"
    return text


# --------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--window", type=float, default=30.0, help="idle and busy seconds")
    parser.add_argument("--long", action="store_true", help="also 600 stopwatch ticks")
    parser.add_argument("--sequential", action="store_true",
                        help="phase 2: program and floor one after the other")
    parser.add_argument("--out", default=str(HERE / "results.md"))
    parser.add_argument("--logs", default=str(HERE / "build-logs"))
    args = parser.parse_args()

    share_xlib_between_threads()
    lang = "zh_CN.UTF-8" if harness.locale_available("zh_CN.UTF-8") else "C.UTF-8"
    start = time.monotonic()
    results = Results()
    sessions = []

    def session(name):
        s = Session(artifacts=Path(args.logs) / name)
        s.__enter__()
        sessions.append(s)
        return s

    subjects = []
    try:
        prog = Subject("program", str(Path(args.program).resolve()), session("program"))
        floor = Subject("floor", str(Path(args.floor).resolve()), session("floor"))
        bare = Subject("bare", floor.path, session("bare"), args=["--default-font"])
        subjects += [prog, floor, bare]
        log("phase 1: start-up and memory, one process at a time")
        phase_startup_memory(prog, floor, bare, args.rounds, results, lang)
        startups = {s.name: results.get("startup", s.name) for s in (prog, floor, bare)}
        log("start-ups, ms: " + "; ".join(f"{n} {' '.join(f'{v:.0f}' for v in vs)}"
                                          for n, vs in startups.items()))

        acc = Subject("program", prog.path, session("accuracy"))
        subjects.append(acc)
        ticks = 600 if args.long else 60
        errors = []
        log(f"phase 3 in the background: stopwatch accuracy over {ticks} ticks")
        worker = threading.Thread(target=phase_accuracy, args=(acc, ticks, results, lang, errors))
        worker.start()
        log("phase 2: idle and busy cost")
        phase_costs(prog, floor, args.rounds, args.window, results, lang, args.sequential)
        worker.join()
        if errors:
            raise errors[0]
    finally:
        for s in subjects:
            s.close()
        for s in reversed(sessions):
            s.__exit__(None, None, None)

    text = report(results, args, time.monotonic() - start)
    Path(args.out).write_text(text)
    print()
    print(text)
    log(f"written to {args.out}")


if __name__ == "__main__":
    main()
