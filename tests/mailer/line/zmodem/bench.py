#!/usr/bin/env python3
"""Zmodem benchmark (not a test): a 1 MB random file over the virtual modem paced to
115,200 and 33,600 bit/s (10 bits a byte), for ours->rz, sz->ours, ours->ours and the
sz->rz baseline, all in one run. Prints characters per second, efficiency
(payload / bytes the sender put on the line) and the CPU seconds per MB that each
end spent (user and system, from the kernel's count for each program). Beside them,
the sender's CPU milliseconds per second in the steady part of the transfer (its
middle three fifths): what a second of sending costs, without the start-up, the dial
and the end that the whole count carries, and which differ between the programs.

usage: bench.py BIN_DIR [RATE...] [--pairs N] [--size BYTES]
Runs every transfer at once, each on a modem of its own, so the run takes about as
long as the slowest transfer (some 5 minutes at 33,600 bit/s).

With --pairs N it compares the senders instead: N rounds, each running ours->rz
and sz->rz side by side at every rate (which of the two starts first alternates),
and prints each sender's median CPU seconds per MB, the median of the rounds'
ratios (ours / sz) and each one's median characters per second. --size sets the
file's length (default 1 MB).
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "rigs"))
from common import cpu_ns, descendant_named  # noqa: E402

def options(argv):
    """BIN_DIR, the rates, the number of sender pairs and the file's size."""
    rates, pairs, size = [], 0, 1 << 20
    rest = list(argv)
    while rest:
        a = rest.pop(0)
        if a == "--pairs":
            pairs = int(rest.pop(0))
        elif a == "--size":
            size = int(rest.pop(0))
        else:
            rates.append(int(a))
    return rates or [115200, 33600], pairs, size


BIN = sys.argv[1]
RATES, PAIRS, SIZE = options(sys.argv[2:])
MODES = ["ours->rz", "sz->ours", "ours->ours", "sz->rz"]
# Runs a program with this script's standard streams and writes the CPU seconds it
# used to a file: how the CPU of sz and rz under vmodem is counted. Spawned, not
# forked: a forked copy of the interpreter would count its own exec (some 10 ms)
# into the program's figure, which ours, started by Popen, does not carry.
CPU_WRAPPER = (
    "import os, signal, sys\n"
    "pid = os.posix_spawnp(sys.argv[2], sys.argv[2:], os.environ)\n"
    # The hang-up that ends the program must not end the count.
    "for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGPIPE):\n"
    "    signal.signal(sig, signal.SIG_IGN)\n"
    "_, status, ru = os.wait4(pid, 0)\n"
    "open(sys.argv[1], 'w').write('%f' % (ru.ru_utime + ru.ru_stime))\n"
    "sys.exit(os.waitstatus_to_exitcode(status))\n")


def wrapped(tmp, name, *cmd):
    """A dial-plan command line that runs cmd and counts its CPU into tmp/name.cpu."""
    return "%s %s %s %s" % (sys.executable, os.path.join(tmp, "cpu_of.py"),
                            os.path.join(tmp, name + ".cpu"), " ".join(cmd))


def cpu_file(tmp, name):
    try:
        return float(open(os.path.join(tmp, name + ".cpu")).read())
    except (OSError, ValueError):
        return None


def finish(p):
    """Output and CPU seconds of a program started with Popen."""
    out = p.stdout.read()
    _, _, ru = os.wait4(p.pid, 0)
    p.returncode = 0
    return out, ru.ru_utime + ru.ru_stime


def start_vmodem(tmp, rate, plan):
    args = [os.path.join(BIN, "vmodem"), "--line", "15550001=" + os.path.join(tmp, "A"),
            "--line", "15550002=" + os.path.join(tmp, "B"), "--rate", str(rate), "--pace",
            "--dial-ms", "20", "--ring-ms", "50", "--connect-ms", "20",
            "--trace", os.path.join(tmp, "trace")]
    for p in plan:
        args += ["--dial", p]
    vm = subprocess.Popen(args, stdout=subprocess.PIPE)
    assert vm.stdout.readline().strip() == b"vmodem ready"
    return vm


def zmpeer(tmp, line, rate, *args):
    env = dict(os.environ, QZ_COM1=os.path.join(tmp, line))
    return subprocess.Popen([os.path.join(BIN, "zmpeer"), "--rate", str(rate), "--zedzap",
                             "--log", os.path.join(tmp, line + ".log")] + list(args),
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


class SteadyCpu:
    """Samples a sender's CPU while it runs; rate() is its CPU ms per wall second over
    the middle three fifths of the time it was seen."""
    STEP = 0.5

    def __init__(self, find_pid):
        self.find_pid = find_pid
        self.samples = []
        self.stop = False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        pid = None
        while not self.stop:
            if pid is None:
                pid = self.find_pid()
            if pid is not None:
                ns = cpu_ns(pid)
                if ns is None and self.samples:
                    break
                if ns is not None:
                    self.samples.append((time.monotonic(), ns))
            time.sleep(self.STEP)

    def rate(self):
        self.stop = True
        self.thread.join()
        if len(self.samples) < 8:
            return None
        t0, t1 = self.samples[0][0], self.samples[-1][0]
        lo, hi = t0 + (t1 - t0) / 5, t1 - (t1 - t0) / 5
        w = [x for x in self.samples if lo <= x[0] <= hi]
        if len(w) < 4 or w[-1][0] <= w[0][0]:
            return None
        return (w[-1][1] - w[0][1]) / 1e6 / (w[-1][0] - w[0][0])


def seconds_of(output):
    m = re.search(rb"rc 0, \d+ bytes, ([0-9.]+) s", output)
    return float(m.group(1)) if m else None


def rz_on_a(tmp, recv):
    """Dials sz on line A and runs rz there; the seconds from CONNECT to rz's end."""
    fd = os.open(os.path.join(tmp, "A"), os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    os.write(fd, b"ATDT7000\r")
    got = b""
    while not re.search(rb"CONNECT \d+\r\n", got):
        got += os.read(fd, 100)
    start = time.monotonic()
    p = subprocess.Popen(["rz", "-q"], stdin=fd, stdout=fd, cwd=recv)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    took = time.monotonic() - start
    os.close(fd)
    return (took if p.returncode == 0 else None), ru.ru_utime + ru.ru_stime


def wire_bytes(tmp, trace_name):
    """What went over the line in one direction, without the modem's own texts."""
    b = open(os.path.join(tmp, "trace", trace_name), "rb").read()
    if trace_name.endswith(".in"):
        m = re.search(rb"ATD[^\r]*\r", b)
        b = b[m.end():] if m else b
    else:
        m = re.search(rb"CONNECT \d+\r\n", b)
        b = b[m.end():] if m else b
        end = b.rfind(b"\r\nNO CARRIER\r\n")
        if end >= 0:
            b = b[:end]
    return len(b)


def one(mode, rate, src, results):
    tmp = tempfile.mkdtemp(prefix="zb")
    recv = os.path.join(tmp, "recv")
    os.mkdir(recv)
    os.mkdir(os.path.join(tmp, "trace"))
    send_dir = os.path.dirname(src)
    name = os.path.basename(src)
    with open(os.path.join(tmp, "cpu_of.py"), "w") as f:
        f.write(CPU_WRAPPER)
    plan = ["7000 exec cwd=%s %s" % (send_dir, wrapped(tmp, "sz", "sz", "-q", "-8", name)),
            "7001 exec cwd=%s %s" % (recv, wrapped(tmp, "rz", "rz", "-q"))]
    vm = start_vmodem(tmp, rate, plan)
    took = None
    cpu_send = cpu_recv = None  # CPU seconds of the sender and the receiver
    steady = None  # the sender's sampler
    try:
        if mode == "ours->rz":
            p = zmpeer(tmp, "A", rate, "--dial", "7001", "send", src)
            steady = SteadyCpu(lambda: p.pid)
            out, cpu_send = finish(p)
            took = seconds_of(out)
            got, data_trace = os.path.join(recv, name), "15550001.in"
        elif mode == "sz->ours":
            p = zmpeer(tmp, "A", rate, "--dial", "7000", "recv", recv)
            steady = SteadyCpu(lambda: descendant_named(vm.pid, "sz"))
            out, cpu_recv = finish(p)
            took = seconds_of(out)
            got, data_trace = os.path.join(recv, name.upper()), "15550001.out"
        elif mode == "ours->ours":
            rx = zmpeer(tmp, "B", rate, "--answer", "recv", recv)
            time.sleep(0.3)
            p = zmpeer(tmp, "A", rate, "--dial", "15550002", "send", src)
            steady = SteadyCpu(lambda: p.pid)
            out, cpu_send = finish(p)
            took = seconds_of(out)
            _, cpu_recv = finish(rx)
            got, data_trace = os.path.join(recv, name.upper()), "15550001.in"
        else:
            steady = SteadyCpu(lambda: descendant_named(vm.pid, "sz"))
            took, cpu_recv = rz_on_a(tmp, recv)
            got, data_trace = os.path.join(recv, name), "15550001.out"
    finally:
        ms_per_s = steady.rate() if steady else None
        vm.send_signal(signal.SIGTERM)
        vm.wait()
    # sz and rz under vmodem have written their counts once they ended.
    if cpu_send is None:
        cpu_send = cpu_file(tmp, "sz")
    if cpu_recv is None:
        cpu_recv = cpu_file(tmp, "rz")
    ok = os.path.exists(got) and open(got, "rb").read() == open(src, "rb").read()
    wire = wire_bytes(tmp, data_trace)
    results[(mode, rate)] = (ok, took, wire, cpu_send, cpu_recv, ms_per_s)
    shutil.rmtree(tmp, ignore_errors=True)


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def ms_text(v):
    return "%.3f" % v if v is not None else "?"


def sender_pairs(src):
    """Rounds of ours->rz beside sz->rz at every rate; the senders' CPU per MB."""
    per_mb = (1 << 20) / SIZE
    rounds = {r: [] for r in RATES}
    for i in range(PAIRS):
        order = ["ours->rz", "sz->rz"] if i % 2 == 0 else ["sz->rz", "ours->rz"]
        results = {}
        threads = []
        for r in RATES:
            for m in order:
                threads.append(threading.Thread(target=one, args=(m, r, src, results)))
                threads[-1].start()
                time.sleep(0.1)
        for t in threads:
            t.join()
        for r in RATES:
            ours, sz = results[("ours->rz", r)], results[("sz->rz", r)]
            if not (ours[0] and sz[0] and ours[1] and sz[1]) or ours[3] is None or not sz[3]:
                print("round %d at %d: FAILED" % (i + 1, r))
                continue
            rounds[r].append((ours[3] * per_mb, sz[3] * per_mb, SIZE / ours[1], SIZE / sz[1],
                              ours[5], sz[5]))
            print("round %d at %-6d ours %.3f  sz %.3f s/MB, ours %.0f  sz %.0f cps, "
                  "steady ours %s  sz %s ms/s" % (
                      i + 1, r, *rounds[r][-1][:4], ms_text(ours[5]), ms_text(sz[5])),
                  flush=True)
    print("sender CPU seconds per MB, %d rounds of ours->rz beside sz->rz, %d bytes" % (
        PAIRS, SIZE))
    print("%-8s %6s %10s %10s %8s %10s %10s %12s %12s %8s" % (
        "bps", "rounds", "ours", "sz", "ratio", "ours cps", "sz cps", "ours ms/s", "sz ms/s",
        "ratio"))
    for r in RATES:
        got = rounds[r]
        if not got:
            print("%-8d FAILED" % r)
            continue
        both = [g for g in got if g[4] and g[5]]
        steady = ("%12.3f %12.3f %8.2f" % (median([g[4] for g in both]),
                                           median([g[5] for g in both]),
                                           median([g[4] / g[5] for g in both]))
                  if both else "%12s %12s %8s" % ("?", "?", "?"))
        print("%-8d %6d %10.3f %10.3f %8.2f %10.0f %10.0f %s" % (
            r, len(got), median([g[0] for g in got]), median([g[1] for g in got]),
            median([g[0] / g[1] for g in got]), median([g[2] for g in got]),
            median([g[3] for g in got]), steady))


def main():
    tmp = tempfile.mkdtemp(prefix="zmbench-src-")
    src = os.path.join(tmp, "bench.bin")
    with open(src, "wb") as f:
        f.write(random.Random(2026).randbytes(SIZE))
    if PAIRS:
        sender_pairs(src)
        shutil.rmtree(tmp, ignore_errors=True)
        return
    results = {}
    threads = [threading.Thread(target=one, args=(m, r, src, results)) for r in RATES
               for m in MODES]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("%g MB (%d bytes) of random data, line paced at rate/10 bytes a second" % (
        SIZE / (1 << 20), SIZE))
    print("%-8s %-11s %9s %9s %9s %11s %13s %13s %13s" % (
        "bps", "direction", "seconds", "cps", "of line", "efficiency", "send CPU s/MB",
        "recv CPU s/MB", "send ms/s mid"))
    for r in RATES:
        for m in MODES:
            ok, took, wire, cpu_send, cpu_recv, ms_per_s = results[(m, r)]
            if not ok or not took:
                print("%-8d %-11s FAILED" % (r, m))
                continue
            cps = SIZE / took
            per_mb = [("%13.3f" % (c * (1 << 20) / SIZE)) if c is not None else "%13s" % "?"
                      for c in (cpu_send, cpu_recv)]
            print("%-8d %-11s %9.3f %9.0f %8.1f%% %10.2f%% %s %s %13s" % (
                r, m, took, cps, 100.0 * cps / (r / 10), 100.0 * SIZE / wire, *per_mb,
                ms_text(ms_per_s)))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
