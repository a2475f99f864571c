#!/usr/bin/env python3
"""vmodem on real pseudo-terminals: two lines joined by a dial, bytes both ways,
DTR by B0 and carrier in ws_xpixel, a busy number, a Zmodem batch from sz
(started by the dial plan) to rz on the calling line, and DTR dropped when the
program holding a line dies."""
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

VMODEM = sys.argv[1]


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def open_line(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    return fd


def carrier(fd):
    ws = fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8)
    return struct.unpack("HHHH", ws)[2] == 1


def set_dtr(fd, on):
    a = termios.tcgetattr(fd)
    a[4] = a[5] = termios.B38400 if on else termios.B0
    termios.tcsetattr(fd, termios.TCSANOW, a)


def read_until(fd, want, timeout=5.0):
    """Reads until `want` (bytes) has arrived; returns everything read."""
    got = b""
    end = time.monotonic() + timeout
    while want not in got:
        left = end - time.monotonic()
        if left <= 0:
            fail("waited for %r, got %r" % (want, got))
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try:
                got += os.read(fd, 4096)
            except BlockingIOError:
                pass
    return got


def wait_for(cond, what, timeout=5.0):
    end = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > end:
            fail("timed out: " + what)
        time.sleep(0.01)


def write_all(fd, data):
    view = memoryview(data)
    while view:
        select.select([], [fd], [], 5.0)
        try:
            n = os.write(fd, view)
        except BlockingIOError:
            continue
        view = view[n:]


def main():
    tmp = tempfile.mkdtemp(prefix="vmodem-test-")
    try:
        run(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("ok")


def run(tmp):
    send_dir = os.path.join(tmp, "send")
    recv_dir = os.path.join(tmp, "recv")
    trace = os.path.join(tmp, "trace")
    for d in (send_dir, recv_dir, trace):
        os.mkdir(d)
    payload = os.urandom(200000)
    with open(os.path.join(send_dir, "blob.bin"), "wb") as f:
        f.write(payload)
    plan = os.path.join(tmp, "plan")
    with open(plan, "w") as f:
        f.write("# test plan\n")
        f.write("900 busy\n")
        f.write("7000 exec cwd=%s sz -q -8 blob.bin\n" % send_dir)

    line_a, line_b = os.path.join(tmp, "modemA"), os.path.join(tmp, "modemB")
    vm = subprocess.Popen(
        [VMODEM, "--line", "1-555-0001=" + line_a, "--line", "1-555-0002=" + line_b,
         "--plan", plan, "--dial-ms", "50", "--ring-ms", "200", "--connect-ms", "50",
         "--trace", trace],
        stdout=subprocess.PIPE)
    try:
        ready = vm.stdout.readline()
        if ready.strip() != b"vmodem ready":
            fail("no ready line: %r" % ready)
        exercise(line_a, line_b, recv_dir, payload)
    finally:
        vm.send_signal(signal.SIGTERM)
        try:
            vm.wait(5)
        except subprocess.TimeoutExpired:
            vm.kill()
            fail("vmodem did not end on SIGTERM")
    if os.path.lexists(line_a):
        fail("link left behind")
    with open(os.path.join(trace, "15550001.in"), "rb") as f:
        if b"ATZ\r" not in f.read():
            fail("trace of line A lacks ATZ")
    with open(os.path.join(trace, "15550001.out"), "rb") as f:
        # After NO CARRIER the modem echoes what rz still sends, as in command mode.
        out = f.read()
        if b"\r\nNO CARRIER\r\n" not in out[out.rfind(b"CONNECT"):]:
            fail("line A did not hear NO CARRIER after the program ended")
    with open(os.path.join(trace, "15550002.out"), "rb") as f:
        if b"RING" not in f.read():
            fail("trace of line B lacks RING")


def exercise(line_a, line_b, recv_dir, payload):
    a, b = open_line(line_a), open_line(line_b)
    if carrier(a) or carrier(b):
        fail("carrier before a call")
    write_all(a, b"ATZ\r")
    read_until(a, b"OK\r\n")
    write_all(a, b"ATDT900\r")
    read_until(a, b"BUSY\r\n")

    write_all(a, b"ATDT1-555-0002\r")
    read_until(b, b"RING\r\n")
    write_all(b, b"ATA\r")
    read_until(b, b"CONNECT 33600\r\n")
    read_until(a, b"CONNECT 33600\r\n")
    if not (carrier(a) and carrier(b)):
        fail("no carrier on line")
    data = bytes(range(256)) * 40
    write_all(a, data)
    if read_until(b, data) != data:
        fail("A->B bytes differ")
    write_all(b, data[::-1])
    if read_until(a, data[::-1]) != data[::-1]:
        fail("B->A bytes differ")

    set_dtr(a, False)
    read_until(b, b"NO CARRIER\r\n")
    wait_for(lambda: not carrier(a) and not carrier(b), "carrier to drop on both lines")
    set_dtr(a, True)
    os.close(b)

    # Zmodem from sz, which the dial plan starts, to rz on line A.
    write_all(a, b"ATDT7000\r")
    read_until(a, b"CONNECT 33600\r\n")
    fl = fcntl.fcntl(a, fcntl.F_GETFL)
    fcntl.fcntl(a, fcntl.F_SETFL, fl & ~os.O_NONBLOCK)
    rz = subprocess.run(["rz", "-q", "-y"], stdin=a, stdout=a, cwd=recv_dir, timeout=60)
    fcntl.fcntl(a, fcntl.F_SETFL, fl)
    if rz.returncode != 0:
        fail("rz exited with %d" % rz.returncode)
    with open(os.path.join(recv_dir, "blob.bin"), "rb") as f:
        if f.read() != payload:
            fail("received file differs")
    # rz may read the NO CARRIER that follows sz's last bytes: the trace has it.
    wait_for(lambda: not carrier(a), "carrier to drop after the program ended")

    # The program holding line B dies mid-call: its port drops DTR.
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import os, sys, time\n"
         "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
         "os.write(fd, b'ATS0=1\\r')\n"
         "got = b''\n"
         "while b'OK' not in got: got += os.read(fd, 100)\n"
         "print('held', flush=True)\n"
         "time.sleep(60)\n", line_b],
        stdout=subprocess.PIPE)
    try:
        if holder.stdout.readline().strip() != b"held":
            fail("the holder of line B did not start")
        write_all(a, b"ATDT1-555-0002\r")
        read_until(a, b"CONNECT 33600\r\n", timeout=10)
        holder.kill()
        holder.wait(5)
        read_until(a, b"NO CARRIER\r\n")
        wait_for(lambda: not carrier(a), "carrier to drop when the holder of line B died")
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait(5)
    b = open_line(line_b)
    write_all(b, b"AT\r")
    if b"NO CARRIER" in read_until(b, b"OK\r\n"):
        fail("line B's next user read what the modem said to the dead one")
    os.close(b)
    os.close(a)


if __name__ == "__main__":
    main()
