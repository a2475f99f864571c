#!/usr/bin/env python3
"""The FTS-0006 hello exchange against ifcico through the virtual modem, both roles.

  fts6_interop.py BIN_DIR

1. ifcico (2:999/1, EMSI off) calls our line (2:999/2): the greeting hands the
   YOOHOO caller to the hello exchange; both logs show the other's identity; the
   session is protected; no password in our log or in FTS6.DBG.
2. The same with a wrong password on our side: refused with our text.
3. We (2:999/1) call ifcico (2:999/2) answering on a number of the dial plan: the
   calling side completes, then a ZedZap batch runs both ways (a file to ifcico,
   ifcico's file attach to us), byte for byte.
4. A caller of our own: hellos with a bad check draw "?" until a good one with
   control characters in its names comes; the log stays clean.
"""
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "."))
import ifcico_rig  # noqa: E402

BIN = sys.argv[1]
IFCICO = "/usr/lib/ifmail/ifcico"
IFINDEX = "/usr/lib/ifmail/ifindex"

if not os.path.exists(IFCICO):
    print("SKIP: ifcico is not installed")
    sys.exit(77)


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def check(cond, msg, *texts):
    if not cond:
        for t in texts:
            print("----\n" + t)
        fail(msg)
    print("ok:", msg)


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


T = tempfile.mkdtemp(prefix="qz_yoohoo_")
procs = []
# ifcico locks a line by its base name in /var/lock: names of this run only.
LINES = {n: os.path.join(T, "y%s%s" % (n, os.path.basename(T)[-8:]))
         for n in ("15550001", "15550002", "15550004", "15550005", "15550006")}


def remove_locks():
    for d in ("A", "B"):
        out = os.path.join(T, "ifc", d, "out")
        if os.path.isdir(out):
            for f in os.listdir(out):
                if f.endswith(".bsy"):
                    os.remove(os.path.join(out, f))
    for path in LINES.values():
        lock = "/var/lock/LCK.." + os.path.basename(path)
        if os.path.exists(lock):
            os.remove(lock)


def cleanup():
    ifcico_rig.cleanup(procs, T, remove_locks)

def ifcico_config(name, address, password_for, port):
    return ifcico_rig.ifcico_config(T, name, address, password_for, port, "NoEMSI NoHydra")

def stop_ifcico(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    remove_locks()


def our_config(name, address, password_for, password):
    d = os.path.join(T, name)
    for sub in ("flags", "in", "sec", "net", "pkt", "nl"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    settings = f"""main_address={address}
system_name=Tessaron Test {name}
location=Loopback
phone=1-555-0002
nodelist_flags=CM,XA
user_name.0=Test Sysop
main_path={d}/
flag_dir={d}/flags/
inbound_dir={d}/in/
secure_inbound_dir={d}/sec/
netmail_dir={d}/net/
packets_dir={d}/pkt/
nodelist_dir={d}/nl/
log_file={d}/qz.log
modem.max_rate=33600
modem.port=1
rings=1
fts0006=1
password={password_for},{password}
"""
    r = subprocess.run([os.path.join(BIN, "qzcfg"), d], input=settings.encode(),
                       capture_output=True, timeout=30)
    check(r.returncode == 0, "configuration " + name + " written", r.stderr.decode())
    return d


def our_log(d, stderr):
    text = stderr
    log = os.path.join(d, "qz.log")
    if os.path.exists(log):
        with open(log, errors="replace", newline="") as f:
            text += f.read()
    return re.sub(r"(?m)^(.) \d\d:\d\d:\d\d  ", r"\1 ", text)


def ifcico_log(name):
    path = os.path.join(T, "ifc", name, "log", "iflog")
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def start_qzhello(d, line, *args):
    env = dict(os.environ, QZ=d, QZ_COM1=line)
    env.pop("TASK", None)
    p = subprocess.Popen([os.path.join(BIN, "qzhello")] + list(args), env=env, cwd=d,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    procs.append(p)
    return p


def finish(p, timeout=150):
    try:
        _out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        _out, err = p.communicate()
        fail("timed out: %s" % err.decode(errors="replace"))
    return p.returncode, err.decode(errors="replace")


def open_line(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    return fd


def read_until(fd, wants, timeout=30.0):
    got = b""
    end = time.monotonic() + timeout
    while not any(w in got for w in wants):
        left = end - time.monotonic()
        if left <= 0:
            fail("waited for %r, got %r" % (wants, got[-300:]))
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try:
                got += os.read(fd, 65536)
            except (BlockingIOError, OSError):
                pass
    return got


def read_n(fd, n, timeout=30.0):
    got = b""
    end = time.monotonic() + timeout
    while len(got) < n:
        left = end - time.monotonic()
        if left <= 0:
            fail("waited for %d bytes, got %r" % (n, got))
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try:
                got += os.read(fd, n - len(got))
            except (BlockingIOError, OSError):
                pass
    return got


def write_all(fd, data):
    while data:
        try:
            n = os.write(fd, data)
            data = data[n:]
        except BlockingIOError:
            select.select([], [fd], [], 1.0)


def hello(name, sysop, password, capabilities=0xC00D):
    h = bytearray(128)
    struct.pack_into("<5H", h, 0, 0x6F, 1, 0xFE, 2, 14)
    h[10:10 + len(name)] = name
    h[70:70 + len(sysop)] = sysop
    struct.pack_into("<4H", h, 90, 2, 999, 7, 0)
    h[98:98 + len(password)] = password
    struct.pack_into("<H", h, 114, capabilities)
    return bytes(h)


def main():
    try:
        os.makedirs(os.path.join(T, "ifc", "nl"))
        with open(os.path.join(T, "ifc", "nl", "nodelist"), "w") as f:
            f.write("Zone,2,Test_Zone,Loopback,Zone_Sysop,-Unpublished-,300,CM\r\n"
                    "Host,999,Test_Net,Loopback,Net_Sysop,-Unpublished-,300,CM\r\n"
                    ",1,Node_A,Loopback,Sysop_A,1-555-0001,33600,CM,XA,V34\r\n"
                    ",2,Node_B,Loopback,Sysop_B,1-555-0002,33600,CM,XA,V34\r\n")
        lines = LINES
        a_conf = ifcico_config("A", "2:999/1", "2:999/2", lines["15550001"])
        b_conf = ifcico_config("B", "2:999/2", "2:999/1", "/dev/null")
        for conf in (a_conf, b_conf):
            subprocess.run([IFINDEX, "-I", conf], capture_output=True, timeout=30)

        cmd = [os.path.join(BIN, "vmodem"), "--dial-ms", "100", "--ring-ms", "500",
               "--connect-ms", "200", "--log", os.path.join(T, "vmodem.log"),
               "--trace", T]
        for n, path in lines.items():
            cmd += ["--line", "%s=%s" % (n, path)]
        cmd += ["--dial", "15550003 exec cwd=%s %s -I %s" % (T, IFCICO, b_conf)]
        vm = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(vm)
        r, _, _ = select.select([vm.stdout], [], [], 10)
        check(r and b"vmodem ready" in vm.stdout.readline(), "vmodem is up")

        # 1. ifcico calls us with EMSI off: the YOOHOO caller gets the hello exchange.
        ours = our_config("B", "2:999/2", "2:999/1", "SECRET")
        qz = start_qzhello(ours, lines["15550002"], "answer")
        ifc = subprocess.Popen([IFCICO, "-I", a_conf, "f2.n999.z2"], cwd=T,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(ifc)
        rc, err = finish(qz)
        stop_ifcico(ifc)
        log = our_log(ours, err)
        alog = ifcico_log("A")
        check(": Test node A, 2:999/1" in log and ": Sysop: Sysop A" in log and
              ": Using: Unknown (Product Code=0xFE) 2.14" in log and
              ": sType: FTS-006/ZedZAP" in log, "our log shows ifcico's identity", log)
        check("Password-protected session" in log, "the session is protected", log)
        check("SECRET" not in log, "our log never shows the password", log)
        with open(os.path.join(ours, "FTS6.DBG"), "rb") as f:
            trace = f.read()
        check(len(trace) == 128 and b"Test node A" in trace and b"SECRET" not in trace,
              "FTS6.DBG holds ifcico's hello without its password", repr(trace))
        check("start outbound WaZOO session" in alog and "remote  address: 2:999/2" in alog and
              "remote   system: Tessaron Test B" in alog and "[E2] version 1.4" in alog and
              "remote operator: Test Sysop" in alog,
              "ifcico's log shows our hello", alog)
        check("remote password: SECRET" in alog, "ifcico got our password", alog)
        check(rc == 1, "the answer ended as an identified session (%d)" % rc, log)

        # 2. A wrong password on our side: refused with our text.
        os.remove(os.path.join(T, "ifc", "A", "log", "iflog"))
        ours = our_config("B2", "2:999/2", "2:999/1", "OTHER")
        qz = start_qzhello(ours, lines["15550002"], "answer")
        # A fresh line: an ifcico stopped in a call leaves its line unusable to the next.
        ifc = subprocess.Popen([IFCICO, "-I", a_conf, "-l", lines["15550005"], "f2.n999.z2"],
                               cwd=T, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(ifc)
        rc, err = finish(qz)
        stop_ifcico(ifc)
        log = our_log(ours, err)
        check("? Hello password error: the remote sent '********', expected '********'" in log,
              "a wrong password is refused with our text", log)
        check("SECRET" not in log and "OTHER" not in log, "no password in our log", log)
        check(rc == 0 and "Password-protected session" not in log, "no session", log)

        # 3. We call ifcico, which answers on a number of the dial plan, and a ZedZap
        #    batch runs both ways.
        ours = our_config("A2", "2:999/1", "2:999/2", "SECRET")
        outfile = os.path.join(T, "to_ifcico.bin")
        with open(outfile, "wb") as f:
            f.write(os.urandom(50000))
        attach = os.path.join(T, "from_ifcico.txt")
        with open(attach, "wb") as f:
            f.write(b"Hello from ifcico via file attach\r\n" * 100)
        with open(os.path.join(T, "ifc", "B", "out", "03e70001.flo"), "w") as f:
            f.write(attach + "\n")
        recv = os.path.join(T, "A2", "in")
        qz = start_qzhello(ours, lines["15550006"], "call", "15550003", "2:999/2",
                           "--send", outfile, "--recv", recv)
        rc, err = finish(qz)
        log = our_log(ours, err)
        blog = ifcico_log("B")
        check("/ Hello sent Ok!" in log and "/ Recibido START!" in log and "qzhello: hello exchange completed" in log,
              "our calling side completes", log)
        check(": Test node B, 2:999/2" in log and ": sType: FTS-006/ZedZAP" in log,
              "our log shows ifcico's identity", log)
        check("start inbound WaZOO session" in blog and "remote  address: 2:999/1" in blog and
              "remote   system: Tessaron Test A2" in blog, "ifcico's log shows our hello", blog)
        check("remote gave correct password, protected WaZOO session" in blog,
              "ifcico takes our password", blog)
        check(rc == 1 and "qzhello: batch completed" in log, "the batch went through (%d)" % rc,
              log, blog)
        got = os.path.join(T, "ifc", "B", "in.prot", "to_ifcico.bin")
        check(os.path.exists(got) and open(got, "rb").read() == open(outfile, "rb").read(),
              "ifcico received our file intact", blog)
        # Received names are kept in upper case.
        mine = [os.path.join(recv, n) for n in os.listdir(recv) if n.lower() == "from_ifcico.txt"]
        check(len(mine) == 1 and open(mine[0], "rb").read() == open(attach, "rb").read(),
              "we received ifcico's file intact", log)

        # 4. A caller of our own: bad checks, then a hello with control characters.
        ours = our_config("B3", "2:999/2", "2:999/7", "SECRET")
        qz = start_qzhello(ours, lines["15550002"], "answer")
        fd = open_line(lines["15550004"])
        write_all(fd, b"ATDT15550002\r")
        read_until(fd, [b"CONNECT"])
        read_until(fd, [b"EMSI_REQA77E"])
        write_all(fd, b"\xF1\xF1")
        read_until(fd, [b"\x05"])
        good = hello(b"Ev\x1b[2Jil\x07 node", b"Sys\x00op", b"secret")
        crc = crc16(good)
        for _ in range(3):
            write_all(fd, b"\x1F" + good + bytes([crc >> 8, (crc ^ 0xFF) & 0xFF]))
            read_until(fd, [b"?"])
        write_all(fd, b"\x1F" + good + bytes([crc >> 8, crc & 0xFF]))
        read_until(fd, [b"\x06\xF1"])
        write_all(fd, b"\x05")
        got = read_until(fd, [b"\x1F"])
        ours_hello = got[got.index(b"\x1F") + 1:]
        ours_hello += read_n(fd, 130 - len(ours_hello))
        check(crc16(ours_hello[:128]) == (ours_hello[128] << 8 | ours_hello[129]),
              "our hello's check is right", repr(ours_hello))
        check(ours_hello[98:104] == b"SECRET", "our hello carries the password for the caller")
        write_all(fd, b"\x06")
        # The session: an empty batch each way, as a mailer with nothing to send.
        zrinit = b"**\x18B0100000023be50\r\n"
        zfin = b"**\x18B0800000000022d\r\n"
        read_until(fd, [b"\x18B01"])
        write_all(fd, zfin)
        read_until(fd, [b"\x18B08"])
        write_all(fd, b"OO")
        read_until(fd, [b"\x18B00"])
        write_all(fd, zrinit)
        read_until(fd, [b"\x18B08"])
        write_all(fd, zfin)
        read_until(fd, [b"NO CARRIER"], timeout=60)
        os.close(fd)
        rc, err = finish(qz)
        log = our_log(ours, err)
        check(log.count("Data CRC error (") == 3 and "Data CRC error (2)" in log,
              "three bad checks, counted from 0", log)
        check(": Ev[2Jil node, 2:999/7" in log and "\x1b" not in log and "\x07" not in log,
              "control characters never reach the log", log)
        check(": Sysop: Sys" in log, "the sysop name ends at its NUL", log)
        check(rc == 1, "the caller was taken (%d)" % rc, log)
        print("PASS")
    finally:
        cleanup()


if __name__ == "__main__":
    main()
