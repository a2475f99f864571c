#!/usr/bin/env python3
"""Measures vmodem's pace: bytes from line A to line B of a paced call, timed from
the first byte to the last, for a few rates. Prints figures; asserts nothing.

    python3 tests/tools/vmodem/bench_pace.py build/bin/vmodem [seconds per rate]
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

RATES = [2400, 9600, 33600]


def read_until(fd, want, timeout=10.0):
    got = b""
    end = time.monotonic() + timeout
    while want not in got:
        r, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not r:
            raise SystemExit("timed out waiting for %r (got %r)" % (want, got))
        got += os.read(fd, 4096)
    return got


def measure(vmodem, tmp, rate, seconds):
    a_path, b_path = os.path.join(tmp, "A%d" % rate), os.path.join(tmp, "B%d" % rate)
    vm = subprocess.Popen([vmodem, "--line", "1=" + a_path, "--line", "2=" + b_path,
                           "--rate", str(rate), "--pace", "--dial-ms", "10",
                           "--ring-ms", "50", "--connect-ms", "10"], stdout=subprocess.PIPE)
    try:
        vm.stdout.readline()
        a = os.open(a_path, os.O_RDWR | os.O_NOCTTY)
        b = os.open(b_path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(a)
        tty.setraw(b)
        os.write(b, b"ATS0=1\r")
        read_until(b, b"OK")
        os.write(a, b"ATD2\r")
        read_until(a, b"CONNECT")
        read_until(b, b"CONNECT")
        total = int(rate / 10 * seconds)
        payload = b"x" * total
        writer = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=a)
        writer.stdin.write(payload)
        writer.stdin.close()
        got = 0
        first = None
        while got < total:
            r, _, _ = select.select([b], [], [], 5.0)
            if not r:
                raise SystemExit("stalled after %d of %d bytes" % (got, total))
            n = len(os.read(b, 65536))
            if first is None:
                first = time.monotonic()
            got += n
        elapsed = time.monotonic() - first
        writer.wait()
        os.close(a)
        os.close(b)
    finally:
        vm.send_signal(signal.SIGTERM)
        vm.wait()
    measured = (total - 1) * 10 / elapsed if elapsed > 0 else float("inf")
    dev = (measured - rate) / rate * 100
    print("%6d bit/s: %7d bytes in %6.2f s = %8.0f bit/s (%+.2f %%)" %
          (rate, total, elapsed, measured, dev))


def main():
    vmodem = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    tmp = tempfile.mkdtemp(prefix="vmodem-bench-")
    try:
        for rate in RATES:
            measure(vmodem, tmp, rate, seconds)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
