#!/usr/bin/env python3
"""Our Zmodem (tools/zmpeer) against lrzsz's sz and rz and against itself, on the
pseudo-terminals of the virtual modem: one file, batches, empty files, 1 KB and 8 KB
blocks, CRC-16, noise, existing files skipped or resumed, hostile names, file times.

usage: interop.py BIN_DIR [CASE...]
File times follow the zone in TZ: cases that check them know what to expect under
UTC and under another zone.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

BIN = sys.argv[1]
VMODEM = os.path.join(BIN, "vmodem")
ZMPEER = os.path.join(BIN, "zmpeer")
ONLY = sys.argv[2:]
MTIME = 1772366400  # 2026-03-01 12:00:00 UTC
time.tzset()
WEST = time.timezone  # what the system subtracts from file times it sends
# How the receiver's unfinished files begin; only such a file is resumed.
PARTIAL = ".qz-partial."
CASES = []


def case(fn):
    CASES.append(fn)
    return fn


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


def data(n, seed):
    return random.Random(seed).randbytes(n)


def put(path, content, mtime=MTIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    os.utime(path, (mtime, mtime))


def get(path):
    with open(path, "rb") as f:
        return f.read()


# A noisy line runs at a pace: unpaced, megabytes pass before any sender can hear
# the receiver's ZRPOS, and rz gives up on the garbage (about one run in ten).
NOISY_RATE = 921600


class Rig:
    """vmodem with lines A (15550001) and B (15550002) and a dial plan."""

    def __init__(self, tmp, plan=(), noise=0, rate=115200):
        if noise:
            rate = NOISY_RATE
        self.tmp = tmp
        self.a = os.path.join(tmp, "modemA")
        self.b = os.path.join(tmp, "modemB")
        self.trace = os.path.join(tmp, "trace")
        os.makedirs(self.trace, exist_ok=True)
        args = [VMODEM, "--line", "15550001=" + self.a, "--line", "15550002=" + self.b,
                "--dial-ms", "20", "--ring-ms", "50", "--connect-ms", "20", "--rate",
                str(rate), "--trace", self.trace, "--log", os.path.join(tmp, "vmodem.log")]
        for entry in plan:
            args += ["--dial", entry]
        if noise:
            args += ["--noise", str(noise), "--seed", "7", "--pace"]
        self.vm = subprocess.Popen(args, stdout=subprocess.PIPE)
        if self.vm.stdout.readline().strip() != b"vmodem ready":
            raise Fail("vmodem did not start")

    def ours(self, line, *args):
        env = dict(os.environ, QZ_COM1=line)
        log = os.path.join(self.tmp, "ours%d.log" % len(os.listdir(self.tmp)))
        return subprocess.Popen([ZMPEER, "--log", log] + list(args), env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def run_ours(self, *args, timeout=120):
        p = self.ours(self.a, *args)
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out.decode(errors="replace")

    def close(self):
        self.vm.send_signal(signal.SIGTERM)
        try:
            self.vm.wait(10)
        except subprocess.TimeoutExpired:
            self.vm.kill()
            self.vm.wait()


def sz_entry(cwd, *args):
    return "7000 exec cwd=%s stderr=%s sz -q %s" % (cwd, os.path.join(cwd, "..", "sz.err"),
                                                    " ".join(args))


def rz_entry(cwd, *args):
    return "7001 exec cwd=%s stderr=%s rz -q %s" % (cwd, os.path.join(cwd, "..", "rz.err"),
                                                    " ".join(args))


# --- ours to rz ------------------------------------------------------------------

def ours_to_rz(tmp, files, rz_args=(), ours_args=(), noise=0, expect_rc=0):
    recv = os.path.join(tmp, "recv")
    os.makedirs(recv, exist_ok=True)
    rig = Rig(tmp, [rz_entry(recv, *rz_args)], noise=noise)
    try:
        rc, out = rig.run_ours(*ours_args, "--dial", "7001", "send", *files)
    finally:
        rig.close()
    check(rc == expect_rc, "zmpeer rc %d: %s" % (rc, out))
    return recv


@case
def ours_rz_one_file(tmp):
    src = os.path.join(tmp, "send", "one.bin")
    put(src, data(100000, 1))
    recv = ours_to_rz(tmp, [src])
    check(get(os.path.join(recv, "one.bin")) == get(src), "content")
    # The time goes out as local time counted as UTC.
    check(os.stat(os.path.join(recv, "one.bin")).st_mtime == MTIME - WEST, "file time")


@case
def ours_rz_batch_with_empty_file(tmp):
    names = ["a.txt", "empty", "c.dat"]
    sizes = [3000, 0, 50000]
    srcs = []
    for i, (n, s) in enumerate(zip(names, sizes)):
        srcs.append(os.path.join(tmp, "send", n))
        put(srcs[-1], data(s, 10 + i))
    recv = ours_to_rz(tmp, srcs)
    for n, s in zip(names, srcs):
        check(get(os.path.join(recv, n)) == get(s), "content of " + n)


@case
def ours_rz_8k_blocks(tmp):
    src = os.path.join(tmp, "send", "big.bin")
    put(src, data(400000, 2))
    recv = ours_to_rz(tmp, [src], ours_args=["--zedzap"])
    check(get(os.path.join(recv, "big.bin")) == get(src), "content")
    log = "".join(open(os.path.join(tmp, f), errors="replace").read()
                  for f in os.listdir(tmp) if f.startswith("ours"))
    check("Sent" in log, "result line: " + log)


@case
def ours_rz_noise(tmp):
    src = os.path.join(tmp, "send", "noisy.bin")
    put(src, data(300000, 3))
    recv = ours_to_rz(tmp, [src], noise=20000, ours_args=["--zedzap"])
    check(get(os.path.join(recv, "noisy.bin")) == get(src), "content after noise")
    check(repeats_asked(tmp, "15550001.out") > 0, "the noise made rz ask again")


def repeats_asked(tmp, trace):
    """ZRPOS headers after the first one in what a line received or sent."""
    return get(os.path.join(tmp, "trace", trace)).count(b"**\x18B09") - 1


@case
def ours_rz_existing_skipped(tmp):
    src = os.path.join(tmp, "send", "have.bin")
    put(src, data(20000, 4))
    old = data(500, 5)
    put(os.path.join(tmp, "recv", "have.bin"), old)
    recv = ours_to_rz(tmp, [src])
    check(get(os.path.join(recv, "have.bin")) == old, "rz kept its file")


@case
def ours_rz_resumed(tmp):
    src = os.path.join(tmp, "send", "part.bin")
    full = data(60000, 6)
    put(src, full)
    put(os.path.join(tmp, "recv", "part.bin"), full[:25000])
    recv = ours_to_rz(tmp, [src], rz_args=["-r"])
    check(get(os.path.join(recv, "part.bin")) == full, "resumed content")
    log = "".join(open(os.path.join(tmp, f), errors="replace").read()
                  for f in os.listdir(tmp) if f.startswith("ours"))
    # rz asks for the data from its last whole kilobyte.
    check("Resuming from 24576" in log, "the resume logged: " + log)


# --- sz to ours ------------------------------------------------------------------

def sz_to_ours(tmp, sz_args, ours_args=(), noise=0, expect_rc=0, setup=None):
    send = os.path.join(tmp, "send")
    recv = os.path.join(tmp, "in")
    os.makedirs(send, exist_ok=True)
    os.makedirs(recv, exist_ok=True)
    if setup:
        setup(send, recv)
    rig = Rig(tmp, [sz_entry(send, *sz_args)], noise=noise)
    try:
        rc, out = rig.run_ours(*ours_args, "--dial", "7000", "recv", recv,
                               os.path.join(tmp, "FILEINFO"))
    finally:
        rig.close()
    check(rc == expect_rc, "zmpeer rc %d: %s" % (rc, out))
    listed = open(os.path.join(tmp, "FILEINFO")).read().split("\n")[:-1] \
        if os.path.exists(os.path.join(tmp, "FILEINFO")) else []
    return send, recv, listed


@case
def sz_ours_one_file(tmp):
    put(os.path.join(tmp, "send", "one.bin"), data(100000, 7))
    send, recv, listed = sz_to_ours(tmp, ["one.bin"])
    got = os.path.join(recv, "ONE.BIN")
    check(get(got) == get(os.path.join(send, "one.bin")), "content")
    check(listed == [got], "FILEINFO %r" % listed)
    # sz sends UTC; we take it as local time.
    check(os.stat(got).st_mtime == MTIME + WEST, "file time")


@case
def sz_ours_batch_with_empty_file(tmp):
    for i, (n, s) in enumerate([("a.txt", 3000), ("empty", 0), ("c.dat", 50000)]):
        put(os.path.join(tmp, "send", n), data(s, 20 + i))
    send, recv, listed = sz_to_ours(tmp, ["a.txt", "empty", "c.dat"])
    for n, stored in [("a.txt", "A.TXT"), ("empty", "empty"), ("c.dat", "C.DAT")]:
        check(get(os.path.join(recv, stored)) == get(os.path.join(send, n)), "content of " + n)
    check(len(listed) == 3, "FILEINFO %r" % listed)


@case
def sz_ours_8k_blocks(tmp):
    put(os.path.join(tmp, "send", "big.bin"), data(400000, 8))
    send, recv, _ = sz_to_ours(tmp, ["-8", "big.bin"])
    check(get(os.path.join(recv, "BIG.BIN")) == get(os.path.join(send, "big.bin")), "content")


@case
def sz_ours_crc16(tmp):
    put(os.path.join(tmp, "send", "c16.bin"), data(80000, 9))
    send, recv, _ = sz_to_ours(tmp, ["-o", "c16.bin"])
    check(get(os.path.join(recv, "C16.BIN")) == get(os.path.join(send, "c16.bin")), "content")


@case
def sz_ours_noise(tmp):
    put(os.path.join(tmp, "send", "noisy.bin"), data(300000, 10))
    send, recv, _ = sz_to_ours(tmp, ["-8", "noisy.bin"], noise=20000)
    check(get(os.path.join(recv, "NOISY.BIN")) == get(os.path.join(send, "noisy.bin")),
          "content after noise")
    check(repeats_asked(tmp, "15550001.in") > 0, "the noise made us ask again")


@case
def sz_ours_existing_skipped(tmp):
    content = data(20000, 11)
    put(os.path.join(tmp, "send", "have.bin"), content)
    put(os.path.join(tmp, "in", "HAVE.BIN"), content, MTIME + WEST)
    send, recv, listed = sz_to_ours(tmp, ["have.bin"])
    check(listed == [], "a skipped file is not listed: %r" % listed)
    check(sorted(os.listdir(recv)) == ["HAVE.BIN"], "no second copy: %r" % os.listdir(recv))


@case
def sz_ours_resumed(tmp):
    full = data(60000, 12)
    put(os.path.join(tmp, "send", "part.bin"), full)
    put(os.path.join(tmp, "in", "PART.BIN"), full[:25000], MTIME + WEST)
    # Left unfinished lately by an earlier version: the file under its name, a marker.
    put(os.path.join(tmp, "in", PARTIAL + "PART.BIN"), b"", time.time())
    send, recv, listed = sz_to_ours(tmp, ["part.bin"])
    check(get(os.path.join(recv, "PART.BIN")) == full, "resumed content")
    check(sorted(os.listdir(recv)) == ["PART.BIN"], "no second copy, no marker left")


@case
def sz_ours_partial_resumed_whatever_its_time(tmp):
    # A partial file of ours, named after the file and its size, written an hour ago.
    full = data(60000, 13)
    put(os.path.join(tmp, "send", "part.bin"), full)
    put(os.path.join(tmp, "in", PARTIAL + "PART.BIN:60000"), full[:25000], time.time() - 3600)
    send, recv, listed = sz_to_ours(tmp, ["part.bin"])
    check(get(os.path.join(recv, "PART.BIN")) == full, "resumed content")
    check(sorted(os.listdir(recv)) == ["PART.BIN"], "no second copy, no partial left")
    check(listed == [os.path.join(recv, "PART.BIN")], "FILEINFO %r" % listed)
    log = "".join(open(os.path.join(tmp, f), errors="replace").read()
                  for f in os.listdir(tmp) if f.startswith("ours"))
    check("25000" in log, "the resume logged: " + log)


@case
def sz_ours_complete_file_not_appended(tmp):
    # Same time and smaller, but not a partial file of ours: never written to.
    full = data(60000, 14)
    put(os.path.join(tmp, "send", "part.bin"), full)
    put(os.path.join(tmp, "in", "PART.BIN"), full[:25000], MTIME + WEST)
    send, recv, listed = sz_to_ours(tmp, ["part.bin"])
    check(get(os.path.join(recv, "PART.BIN")) == full[:25000], "the complete file is kept")
    check(get(os.path.join(recv, "PART.BI1")) == full, "the offer has a new name")


@case
def sz_ours_other_time_gets_a_new_name(tmp):
    full = data(30000, 13)
    put(os.path.join(tmp, "send", "file.zip"), full)
    put(os.path.join(tmp, "in", "FILE.ZIP"), b"older", MTIME - 86400)
    send, recv, listed = sz_to_ours(tmp, ["file.zip"])
    check(get(os.path.join(recv, "FILE.ZIP")) == b"older", "the old file is kept")
    check(get(os.path.join(recv, "FILE.ZI1")) == full, "the new one has a new name")


@case
def sz_ours_hostile_names(tmp):
    # sz -f sends the name as given on its command line.
    for name, stored in [("../x", "x"), (os.path.join(tmp, "abs", "y"), "y"),
                         ("a/../../z", "z")]:
        sub = os.path.join(tmp, name.strip("/").replace("/", "_"))
        os.makedirs(os.path.join(sub, "send", "a"))
        put(os.path.join(sub, "x"), b"x-content")
        put(os.path.join(sub, "z"), b"z-content")
        put(os.path.join(tmp, "abs", "y"), b"y-content")
        before = sorted(os.listdir(sub))
        send, recv, listed = sz_to_ours(sub, ["-f", name])
        check(os.listdir(recv) == [stored], "%s stored as %r" % (name, os.listdir(recv)))
        check(get(os.path.join(recv, stored)) == stored.encode() + b"-content", "content")
        check(listed == [os.path.join(recv, stored)], "listed %r" % listed)
        check(get(os.path.join(sub, "x")) == b"x-content", "the file outside is untouched")
        new = set(os.listdir(sub)) - set(before) - {"FILEINFO", "trace", "vmodem.log", "in", "sz.err"}
        check(all(f.startswith("ours") for f in new), "nothing else beside the inbound: %r" % new)


# --- ours to ours ------------------------------------------------------------------

def ours_to_ours(tmp, files, send_args=(), recv_args=(), noise=0, setup=None):
    recv = os.path.join(tmp, "in")
    os.makedirs(recv, exist_ok=True)
    if setup:
        setup(recv)
    rig = Rig(tmp, noise=noise)
    try:
        answer = rig.ours(rig.b, *recv_args, "--answer", "recv", recv,
                          os.path.join(tmp, "FILEINFO"))
        time.sleep(0.2)
        rc, out = rig.run_ours(*send_args, "--dial", "15550002", "send", *files)
        rout, _ = answer.communicate(timeout=120)
    finally:
        rig.close()
    check(rc == 0, "sender rc %d: %s" % (rc, out))
    check(answer.returncode == 0, "receiver rc %d: %s" % (answer.returncode, rout))
    return recv


@case
def ours_ours_batch(tmp):
    srcs = []
    for i, (n, s) in enumerate([("one.bin", 100000), ("empty", 0), ("two.txt", 7000)]):
        srcs.append(os.path.join(tmp, "send", n))
        put(srcs[-1], data(s, 30 + i))
    recv = ours_to_ours(tmp, srcs)
    for s, stored in zip(srcs, ["ONE.BIN", "empty", "TWO.TXT"]):
        check(get(os.path.join(recv, stored)) == get(s), "content of " + stored)
        # Both sides count the same local time, whatever the zone.
        check(os.stat(os.path.join(recv, stored)).st_mtime == MTIME, "time of " + stored)


@case
def ours_ours_8k_blocks_and_noise(tmp):
    src = os.path.join(tmp, "send", "big.bin")
    put(src, data(300000, 40))
    recv = ours_to_ours(tmp, [src], send_args=["--zedzap"], recv_args=["--zedzap"],
                        noise=20000)
    check(get(os.path.join(recv, "BIG.BIN")) == get(src), "content")
    check(repeats_asked(tmp, "15550002.in") > 0, "the noise made the receiver ask again")


@case
def ours_ours_existing_skipped_and_resumed(tmp):
    full = data(50000, 41)
    a = os.path.join(tmp, "send", "skip.bin")
    b = os.path.join(tmp, "send", "resume.bin")
    put(a, full)
    put(b, full)

    def setup(recv):
        put(os.path.join(recv, "SKIP.BIN"), full)
        put(os.path.join(recv, "RESUME.BIN"), full[:12345])
        put(os.path.join(recv, PARTIAL + "RESUME.BIN"), b"", time.time())

    recv = ours_to_ours(tmp, [a, b], setup=setup)
    check(get(os.path.join(recv, "RESUME.BIN")) == full, "resumed")
    check(sorted(os.listdir(recv)) == ["RESUME.BIN", "SKIP.BIN"], "no new names")
    listed = open(os.path.join(tmp, "FILEINFO")).read().split("\n")[:-1]
    check(listed == [os.path.join(recv, "RESUME.BIN")], "only the resumed one listed")


def main():
    failed = 0
    for fn in CASES:
        if ONLY and fn.__name__ not in ONLY:
            continue
        # Short: the log's name must fit the configuration's path field.
        tmp = tempfile.mkdtemp(prefix="zm")
        start = time.monotonic()
        try:
            fn(tmp)
            print("ok   %-40s %5.1f s" % (fn.__name__, time.monotonic() - start))
            shutil.rmtree(tmp, ignore_errors=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported the same way
            failed += 1
            print("FAIL %-40s %s (kept %s)" % (fn.__name__, e, tmp))
        sys.stdout.flush()
    print("TZ=%s: %d failed" % (os.environ.get("TZ", ""), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
