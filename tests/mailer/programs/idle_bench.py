#!/usr/bin/env python3
"""Idle benchmark (not a test): what a waiting qzos2 costs while nothing happens,
and how quickly it reacts. Prints, for qzos2 in a private tmux server on a vmodem
line:
 - CPU % of one core and wake-ups a second (voluntary context switches of all its
   threads, from /proc) on the main screen and in terminal mode, over SECONDS;
 - the delay from vmodem's RING to the mailer's ATA with rings=1 (the mailer's
   reaction plus its fixed 50 ms pause before a modem command), over a few calls;
 - the delay from tmux's send-keys (written to a client in control mode, so that
   no client process starts for it) to the mailer's read of the key (its read count
   in /proc/PID/io growing), on the main screen and in terminal mode.

usage: idle_bench.py BIN_DIR [--seconds N] [--calls N] [--keys N]
BIN_DIR holds qzos2, qzcfg and vmodem (build/bin). The default is 60 s a screen.
"""
import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "rigs"))
import common  # noqa: E402
import tmux_rig  # noqa: E402
from common import Run, file_text  # noqa: E402
from vmodem_rig import Line, start_vmodem  # noqa: E402

LNG = os.path.join(HERE, "..", "..", "..", "lang", "TSRON.LNG")
TIMEOUT = 30.0  # s: bound of every wait

text_of = tmux_rig.texts_of(LNG)


def wait_for(pred, what, read):
    return common.wait_for(pred, what, read, TIMEOUT)


def qzos2_pid(shell_pid):
    """The qzos2 below the pane's shell."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        pid = common.descendant_named(shell_pid, "qzos2")
        if pid:
            return pid
        time.sleep(0.05)
    raise SystemExit("qzos2 not found")


def sample(pid):
    """CPU seconds and voluntary switches of all the process's threads."""
    switches = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            status = open(f"/proc/{pid}/task/{tid}/status").read()
        except OSError:
            continue
        switches += int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M).group(1))
    return time.monotonic(), (common.cpu_ns(pid) or 0) / 1e9, switches


def measure(pid, seconds):
    t0, c0, s0 = sample(pid)
    time.sleep(seconds)
    t1, c1, s1 = sample(pid)
    return 100.0 * (c1 - c0) / (t1 - t0), (s1 - s0) / (t1 - t0)


def wait_gone(pid):
    """Until the mailer has ended: its lock on the line's device name would stop the
    next one, whose vmodem may be given a device of the same name."""
    wait_for(lambda gone: gone, "the mailer's end", lambda: not os.path.exists(f"/proc/{pid}"))


def bytes_read(pid):
    return int(re.search(r"^rchar:\s+(\d+)", open(f"/proc/{pid}/io").read(), re.M).group(1))


class ControlClient:
    """A tmux client in control mode: its commands run in the server at once, without
    the start of a client process for each key."""

    def __init__(self, tmux):
        self.session = tmux.session
        self.p = subprocess.Popen(["tmux", "-L", tmux.sock, "-f", "/dev/null", "-C", "attach",
                                   "-t", tmux.session], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, text=True)

    def keys(self, key):
        self.p.stdin.write(f"send-keys -t {self.session} {key}\n")
        self.p.stdin.flush()

    def close(self):
        self.p.stdin.close()
        try:
            self.p.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def key_delays(tmux, pid, keys, key, shown, close):
    """The command that types key to the mailer's read of it (ms), keys times; each
    time the screen shows shown afterwards and close takes it away again."""
    delays = []
    control = ControlClient(tmux)
    try:
        for _ in range(keys):
            before = bytes_read(pid)
            t0 = time.monotonic()
            control.keys(key)
            deadline = t0 + TIMEOUT
            while bytes_read(pid) == before:
                if time.monotonic() > deadline:
                    raise SystemExit("the key was not read")
            delays.append(1000.0 * (time.monotonic() - t0))
            if shown:
                wait_for(lambda t: shown in t, "the key's window", tmux.pane)
            if close:
                control.keys(close)
                if shown:
                    wait_for(lambda t: shown not in t, "the window closed", tmux.pane)
            # The next key finds the mailer asleep again.
            time.sleep(1.3)
    finally:
        control.close()
    return delays


def median(values):
    return sorted(values)[len(values) // 2]


def configure(qzcfg, work, *extra):
    tmux_rig.mailer_config(qzcfg, work, "log_mask=0xFFFF", "event.A.answer=1", "human_callers=1",
                           *extra)


def start(bin_dir, run, tmux, args, callers):
    work = run.T
    vm_log = os.path.join(work, "vmodem.log")
    lines = {1: f"{work}/modem"}
    for i in range(callers):
        lines[i + 2] = f"{work}/caller{i}"
    start_vmodem(os.path.join(bin_dir, "vmodem"), lines, vm_log,
                 args=["--ring-ms", "3000", "--connect-ms", "100"], run=run, stderr=None)
    tmux.start(f"cd {work} && env -u TASK {os.path.join(bin_dir, 'qzos2')} {args}",
               env=tmux_rig.mailer_env(work))
    return vm_log, qzos2_pid(tmux.pane_pid())


def waiting_count(log):
    return sum(log.count("  " + text_of(k) + "\n") for k in ("WAITING", "WAITINGCALL"))


def ring_delays(work, vm_log, calls):
    """RING to ATA on line 1 for each call from line 2 (ms)."""
    delays = []
    for i in range(calls):
        # A line of its own for each call: a caller that hung up is not dialled again.
        before = file_text(vm_log).count("[1] command ATA")
        qz_log = os.path.join(work, "qz.log")
        waits = waiting_count(file_text(qz_log))
        caller = Line(f"{work}/caller{i}")
        caller.send(b"ATDT1\r")
        try:
            log = wait_for(lambda t: t.count("[1] command ATA") > before, "the answer",
                           lambda: file_text(vm_log))
        except SystemExit:
            print(file_text(vm_log))
            print(file_text(os.path.join(work, "qz.log")))
            raise
        caller.close()
        rings = re.findall(r"^\s*([0-9.]+) \[1\] RING$", log, re.M)
        ata = re.findall(r"^\s*([0-9.]+) \[1\] command ATA$", log, re.M)
        delays.append(1000.0 * (float(ata[-1]) - float(rings[-1])))
        # The call ends without a session: wait until the mailer waits for calls again.
        wait_for(lambda t: waiting_count(t) > waits, "waiting again", lambda: file_text(qz_log))
        time.sleep(1.0)
    return delays


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--calls", type=int, default=3)
    ap.add_argument("--keys", type=int, default=5)
    a = ap.parse_args()
    # The mailer starts in a folder of its own.
    a.bin_dir = os.path.abspath(a.bin_dir)
    qzcfg = os.path.join(a.bin_dir, "qzcfg")
    rows = []

    # The main screen, waiting for calls; then a few calls answered at the first ring.
    with Run("qzbench-") as run, tmux_rig.Tmux("qzbench") as tmux:
        configure(qzcfg, run.T, "rings=1")
        vm_log, pid = start(a.bin_dir, run, tmux, "", a.calls)
        wait_for(lambda t: text_of("WAITING") in t, "the waiting screen", tmux.pane)
        time.sleep(2.0)
        rows.append(("main screen",) + measure(pid, a.seconds))
        print("main screen: %.2f %% CPU, %.1f wake-ups/s" % rows[-1][1:], flush=True)
        delays = ring_delays(run.T, vm_log, a.calls)
        # Alt-K shows the hot keys until a key is pressed.
        main_keys = key_delays(tmux, pid, a.keys, "M-k", text_of("MENUKEYS1").strip(), "Escape")
    wait_gone(pid)

    # Terminal mode, offline.
    with Run("qzbench-") as run, tmux_rig.Tmux("qzbench") as tmux:
        configure(qzcfg, run.T, "user_rights.0=0xFFFF")
        _vm_log, pid = start(a.bin_dir, run, tmux, "-Term", 0)
        status = text_of("T_ALTM").strip()
        wait_for(lambda t: status in t and text_of("T_MSG8") not in t, "the terminal", tmux.pane)
        time.sleep(2.0)
        rows.append(("terminal mode",) + measure(pid, a.seconds))
        # A letter goes to the line (the modem, offline).
        term_keys = key_delays(tmux, pid, a.keys, "x", None, None)
    wait_gone(pid)

    print(f"qzos2 idle on vmodem, {a.seconds:g} s each")
    print("%-14s %8s %12s" % ("screen", "CPU %", "wake-ups/s"))
    for name, cpu, wakes in rows:
        print("%-14s %8.2f %12.1f" % (name, cpu, wakes))
    print("RING to ATA with rings=1 (includes the 50 ms pause before a modem command), "
          f"{len(delays)} calls:")
    print("  ms: " + " ".join("%.0f" % d for d in delays) + "   median %.0f" % median(delays))
    for name, keys in (("main screen", main_keys), ("terminal mode", term_keys)):
        print(f"key to its read, {name}, {len(keys)} keys (send-keys of a tmux control client):")
        print("  ms: " + " ".join("%.1f" % d for d in keys) + "   median %.1f" % median(keys))


if __name__ == "__main__":
    main()
