"""The virtual modem for the drivers: starting it on named lines, and the far end of
a line opened raw, as a caller of our own uses it. Every wait is bounded."""
import os
import select
import subprocess
import termios
import time
import tty

from common import fail

READY_S = 10  # s: vmodem says it is ready within this


def start_vmodem(vmodem, lines, log=None, dial=(), args=(), run=None, stderr=subprocess.PIPE):
    """Starts vmodem with lines {number: path}, dial-plan entries and further args;
    returns it once it says it is ready. With run, the run stops it at its end; stderr
    None leaves vmodem's complaints on the driver's own."""
    cmd = [vmodem] + list(args)
    if log:
        cmd += ["--log", log]
    for n, path in lines.items():
        cmd += ["--line", "%s=%s" % (n, path)]
    for d in dial:
        cmd += ["--dial", d]
    vm = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=stderr)
    if run is not None:
        run.procs.append(vm)
    r, _, _ = select.select([vm.stdout], [], [], READY_S)
    if not (r and b"vmodem ready" in vm.stdout.readline()):
        vm.kill()
        vm.wait()
        fail("vmodem is not up")
    print("ok: vmodem is up")
    return vm


class Line:
    """The user's end of a vmodem line, raw and non-blocking. seen keeps every byte
    read so far."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.seen = b""

    def close(self):
        os.close(self.fd)

    def send(self, data):
        """Writes all of data, waiting while the line is full."""
        while data:
            try:
                n = os.write(self.fd, data)
                data = data[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)

    def _read(self, left, most=65536):
        r, _, _ = select.select([self.fd], [], [], left)
        if not r:
            return b""
        try:
            got = os.read(self.fd, most)
        except (BlockingIOError, OSError):
            return b""
        self.seen += got
        return got

    def read_until(self, wants, timeout=30.0):
        """What arrives from now until one of wants is in it."""
        got = b""
        end = time.monotonic() + timeout
        while not any(w in got for w in wants):
            left = end - time.monotonic()
            if left <= 0:
                fail("waited for %r, got %r" % (wants, got[-300:]))
            got += self._read(left)
        return got

    def read_n(self, n, timeout=30.0):
        got = b""
        end = time.monotonic() + timeout
        while len(got) < n:
            left = end - time.monotonic()
            if left <= 0:
                fail("waited for %d bytes, got %r" % (n, got))
            got += self._read(left, n - len(got))
        return got

    def until(self, text, what, timeout=30.0):
        """Everything seen on the line, once text is in it."""
        end = time.monotonic() + timeout
        while text not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                raise SystemExit(f"the caller waited for {what}; got {self.seen!r}")
            self._read(left, 4096)
        return self.seen

    def set_dtr(self, on):
        """Drops (B0) or raises the line's DTR, as a modem's caller hangs up."""
        a = termios.tcgetattr(self.fd)
        a[4] = a[5] = termios.B38400 if on else termios.B0
        termios.tcsetattr(self.fd, termios.TCSANOW, a)
