#!/usr/bin/env python3
"""Idle benchmark (not a test): what a waiting qzos2 costs while nothing happens,
and how quickly it reacts. Prints, for qzos2 in a private tmux server on a vmodem
line:
 - CPU % of one core and wake-ups a second (voluntary context switches of all its
   threads, from /proc) on the main screen and in terminal mode, over SECONDS;
 - the delay from vmodem's RING to the mailer's ATA with rings=1 (the mailer's
   reaction plus its fixed 50 ms pause before a modem command), over a few calls.

usage: idle_bench.py BIN_DIR [--seconds N] [--calls N]
BIN_DIR holds qzos2, qzcfg and vmodem (build/bin). The default is 60 s a screen.
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
LNG = os.path.join(HERE, "..", "..", "..", "lang", "TSRON.LNG")
TIMEOUT = 30.0  # s: bound of every wait
HZ = os.sysconf("SC_CLK_TCK")


def text_of(key):
    lang = open(LNG, encoding="latin-1").read()
    return re.search(r'^%s\s+"(.*)"' % key, lang, re.M).group(1)


class Tmux:
    def __init__(self):
        self.sock = f"qzbench{os.getpid()}"

    def __call__(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", *args],
                              check=check, capture_output=True, text=True).stdout

    def pane(self):
        return self("capture-pane", "-p", "-t", "qz")


def wait_for(pred, what, read):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        text = read()
        if pred(text):
            return text
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {what}")


def file_text(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def qzos2_pid(shell_pid):
    """The qzos2 below the pane's shell."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                stat = open(f"/proc/{pid}/stat").read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if name == "qzos2" and ppid == shell_pid:
                return int(pid)
        time.sleep(0.05)
    raise SystemExit("qzos2 not found")


def sample(pid):
    """CPU seconds of the process and voluntary switches of all its threads."""
    stat = open(f"/proc/{pid}/stat").read()
    fields = stat[stat.rindex(")") + 2:].split()
    cpu = (int(fields[11]) + int(fields[12])) / HZ
    switches = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            status = open(f"/proc/{pid}/task/{tid}/status").read()
        except OSError:
            continue
        switches += int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M).group(1))
    return time.monotonic(), cpu, switches


def measure(pid, seconds):
    t0, c0, s0 = sample(pid)
    time.sleep(seconds)
    t1, c1, s1 = sample(pid)
    return 100.0 * (c1 - c0) / (t1 - t0), (s1 - s0) / (t1 - t0)


def configure(qzcfg, work, *extra):
    for d in ("netmail", "inbound", "packets", "nodelist"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    subprocess.run([qzcfg, work, f"main_path={work}/", f"netmail_dir={work}/netmail/",
                    f"inbound_dir={work}/inbound/", f"packets_dir={work}/packets/",
                    f"nodelist_dir={work}/nodelist/", f"log_file={work}/qz.log",
                    "log_mask=0xFFFF", "modem.port=1", "modem.max_rate=38400",
                    "event.A.answer=1", "human_callers=1", *extra],
                   check=True, capture_output=True)


def start(bin_dir, work, tmux, args, callers):
    vm_log = os.path.join(work, "vmodem.log")
    lines = ["--line", f"1={work}/modem"]
    for i in range(callers):
        lines += ["--line", f"{i + 2}={work}/caller{i}"]
    vm = subprocess.Popen([os.path.join(bin_dir, "vmodem"), *lines, "--ring-ms", "3000",
                           "--connect-ms", "100", "--log", vm_log],
                          stdout=subprocess.PIPE, text=True)
    assert vm.stdout.readline().strip() == "vmodem ready"
    cmd = f"cd {work} && env -u TASK {os.path.join(bin_dir, 'qzos2')} {args}; sleep 30"
    tmux("new-session", "-d", "-s", "qz", "-x", "80", "-y", "25",
         "-e", "LANG=C.UTF-8", "-e", "TERM=tmux-256color", "-e", f"QZ={work}",
         "-e", f"QZ_COM1={work}/modem", cmd)
    shell = int(tmux("list-panes", "-t", "qz", "-F", "#{pane_pid}").split()[0])
    return vm, vm_log, qzos2_pid(shell)


def stop(vm, tmux):
    tmux("kill-server", check=False)
    if vm:
        vm.terminate()
        vm.wait(10)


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
        fd = os.open(f"{work}/caller{i}", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(fd)
        os.write(fd, b"ATDT1\r")
        try:
            log = wait_for(lambda t: t.count("[1] command ATA") > before, "the answer",
                           lambda: file_text(vm_log))
        except SystemExit:
            print(file_text(vm_log))
            print(file_text(os.path.join(work, "qz.log")))
            raise
        os.close(fd)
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
    a = ap.parse_args()
    qzcfg = os.path.join(a.bin_dir, "qzcfg")
    rows = []

    # The main screen, waiting for calls; then a few calls answered at the first ring.
    work = tempfile.mkdtemp(prefix="qzbench-")
    tmux, vm = Tmux(), None
    try:
        configure(qzcfg, work, "rings=1")
        vm, vm_log, pid = start(a.bin_dir, work, tmux, "", a.calls)
        wait_for(lambda t: text_of("WAITING") in t, "the waiting screen", tmux.pane)
        time.sleep(2.0)
        rows.append(("main screen",) + measure(pid, a.seconds))
        print("main screen: %.2f %% CPU, %.1f wake-ups/s" % rows[-1][1:], flush=True)
        delays = ring_delays(work, vm_log, a.calls)
    finally:
        stop(vm, tmux)
        shutil.rmtree(work, ignore_errors=True)

    # Terminal mode, offline.
    work = tempfile.mkdtemp(prefix="qzbench-")
    tmux, vm = Tmux(), None
    try:
        configure(qzcfg, work, "user_rights.0=0xFFFF")
        vm, vm_log, pid = start(a.bin_dir, work, tmux, "-Term", 0)
        status = text_of("T_ALTM").strip()
        wait_for(lambda t: status in t and text_of("T_MSG8") not in t, "the terminal", tmux.pane)
        time.sleep(2.0)
        rows.append(("terminal mode",) + measure(pid, a.seconds))
    finally:
        stop(vm, tmux)
        shutil.rmtree(work, ignore_errors=True)

    print(f"qzos2 idle on vmodem, {a.seconds:g} s each")
    print("%-14s %8s %12s" % ("screen", "CPU %", "wake-ups/s"))
    for name, cpu, wakes in rows:
        print("%-14s %8.2f %12.1f" % (name, cpu, wakes))
    print("RING to ATA with rings=1 (includes the 50 ms pause before a modem command), "
          f"{len(delays)} calls:")
    print("  ms: " + " ".join("%.0f" % d for d in delays) +
          "   median %.0f" % sorted(delays)[len(delays) // 2])


if __name__ == "__main__":
    main()
