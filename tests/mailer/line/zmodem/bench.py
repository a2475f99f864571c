#!/usr/bin/env python3
"""Zmodem benchmark (not a test): a 1 MB random file over the virtual modem paced to
115,200 and 33,600 bit/s (10 bits a byte), for ours->rz, sz->ours, ours->ours and the
sz->rz baseline, all in one run. Prints characters per second and efficiency
(payload / bytes the sender put on the line).

usage: bench.py BIN_DIR [RATE...]
Runs every transfer at once, each on a modem of its own, so the run takes about as
long as the slowest transfer (some 5 minutes at 33,600 bit/s).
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

BIN = sys.argv[1]
RATES = [int(r) for r in sys.argv[2:]] or [115200, 33600]
SIZE = 1 << 20
MODES = ["ours->rz", "sz->ours", "ours->ours", "sz->rz"]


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
    r = subprocess.run(["rz", "-q"], stdin=fd, stdout=fd, cwd=recv)
    took = time.monotonic() - start
    os.close(fd)
    return took if r.returncode == 0 else None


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
    plan = ["7000 exec cwd=%s sz -q -8 %s" % (send_dir, name),
            "7001 exec cwd=%s rz -q" % recv]
    vm = start_vmodem(tmp, rate, plan)
    took = None
    try:
        if mode == "ours->rz":
            p = zmpeer(tmp, "A", rate, "--dial", "7001", "send", src)
            took = seconds_of(p.communicate()[0])
            got, data_trace = os.path.join(recv, name), "15550001.in"
        elif mode == "sz->ours":
            p = zmpeer(tmp, "A", rate, "--dial", "7000", "recv", recv)
            took = seconds_of(p.communicate()[0])
            got, data_trace = os.path.join(recv, name.upper()), "15550001.out"
        elif mode == "ours->ours":
            rx = zmpeer(tmp, "B", rate, "--answer", "recv", recv)
            time.sleep(0.3)
            p = zmpeer(tmp, "A", rate, "--dial", "15550002", "send", src)
            took = seconds_of(p.communicate()[0])
            rx.communicate()
            got, data_trace = os.path.join(recv, name.upper()), "15550001.in"
        else:
            took = rz_on_a(tmp, recv)
            got, data_trace = os.path.join(recv, name), "15550001.out"
    finally:
        vm.send_signal(signal.SIGTERM)
        vm.wait()
    ok = os.path.exists(got) and open(got, "rb").read() == open(src, "rb").read()
    wire = wire_bytes(tmp, data_trace)
    results[(mode, rate)] = (ok, took, wire)
    shutil.rmtree(tmp, ignore_errors=True)


def main():
    tmp = tempfile.mkdtemp(prefix="zmbench-src-")
    src = os.path.join(tmp, "bench.bin")
    with open(src, "wb") as f:
        f.write(random.Random(2026).randbytes(SIZE))
    results = {}
    threads = [threading.Thread(target=one, args=(m, r, src, results)) for r in RATES
               for m in MODES]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("1 MB (%d bytes) of random data, line paced at rate/10 bytes a second" % SIZE)
    print("%-8s %-11s %8s %9s %9s %11s" % ("bps", "direction", "seconds", "cps",
                                           "of line", "efficiency"))
    for r in RATES:
        for m in MODES:
            ok, took, wire = results[(m, r)]
            if not ok or not took:
                print("%-8d %-11s FAILED" % (r, m))
                continue
            cps = SIZE / took
            print("%-8d %-11s %8.2f %9.0f %8.1f%% %10.2f%%" % (
                r, m, took, cps, 100.0 * cps / (r / 10), 100.0 * SIZE / wire))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
