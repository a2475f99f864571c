#!/usr/bin/env python3
"""EMSI against ifcico through the virtual modem, in both roles, and hostile callers.

  ifcico_interop.py BIN_DIR

0. ifcico (2:999/1) calls the mailer itself (2:999/2), which answers from its main
   cycle: both logs show the other's identity and EMSI.
1. ifcico calls our line again, answered by the rig: both logs show the other's
   identity and EMSI; the session is protected; the in-session markers exist during
   the call and are gone after it.
2. The same with a wrong password on our side: we refuse with our texts.
3. We (2:999/1) call ifcico (2:999/2) answering on a number of the dial plan: the
   handshake completes on both sides; again with EMSI not offered to ifcico, by
   the hello exchange.
4. A caller of our own sends garbage, a 60 KB packet, a length of "ZZZZ" and a packet
   with NUL and ESC in the sysop name, one call after another: a clear log line each
   time, no crash, and the line answers the next call.
"""
import ctypes
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ifcico_rig  # noqa: E402

BIN = sys.argv[1]
IFCICO = "/usr/lib/ifmail/ifcico"
IFINDEX = "/usr/lib/ifmail/ifindex"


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


def frame(packet, length=None):
    head = b"EMSI_DAT" + (length if length is not None else b"%04X" % len(packet))
    return b"**" + head + packet + b"%04X\r" % crc16(head + packet)


class Inotify:
    """Creations and deletions in one directory, as they happen."""
    IN_CREATE, IN_DELETE = 0x100, 0x200

    def __init__(self, path):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        self.libc.inotify_add_watch(self.fd, path.encode(), self.IN_CREATE | self.IN_DELETE)

    def events(self):
        out = []
        while True:
            try:
                buf = os.read(self.fd, 65536)
            except BlockingIOError:
                return out
            i = 0
            while i < len(buf):
                _wd, mask, _cookie, n = struct.unpack_from("iIII", buf, i)
                name = buf[i + 16:i + 16 + n].rstrip(b"\0").decode()
                out.append(("create" if mask & self.IN_CREATE else "delete", name))
                i += 16 + n


T = tempfile.mkdtemp(prefix="qz_ifcico_")
procs = []
# ifcico locks a line by its base name in /var/lock: names of this run only.
LINES = {n: os.path.join(T, "l%s%s" % (n, os.path.basename(T)[-8:]))
         for n in ("15550001", "15550002", "15550004", "15550005", "15550006", "15550007")}


def cleanup():
    ifcico_rig.cleanup(procs, T, remove_locks)

def ifcico_config(name, address, password_for, port):
    return ifcico_rig.ifcico_config(T, name, address, password_for, port)

def stop_ifcico(p):
    """ifcico on a ringing line sees no hang-up: it would wait out its transfer."""
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    remove_locks()


def remove_locks():
    """What a stopped ifcico leaves: its busy flags and the lock of this run's line."""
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


def our_config(name, address, password_for, password, permissions=None):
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
event.A.answer=1
password={password_for},{password}{"" if permissions is None else "," + permissions}
"""
    r = subprocess.run([os.path.join(BIN, "qzcfg"), d], input=settings.encode(),
                       capture_output=True, timeout=30)
    check(r.returncode == 0, "configuration " + name + " written", r.stderr.decode())
    return d


def our_log(d, stderr):
    """The log as "marker text" lines, the time taken out."""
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


def start_qzanswer(d, line, *args):
    env = dict(os.environ, QZ=d, QZ_COM1=line)
    env.pop("TASK", None)
    p = subprocess.Popen([os.path.join(BIN, "qzanswer")] + list(args), env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    procs.append(p)
    return p


def finish(p, timeout=120):
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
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


def set_dtr(fd, on):
    a = termios.tcgetattr(fd)
    a[4] = a[5] = termios.B38400 if on else termios.B0
    termios.tcsetattr(fd, termios.TCSANOW, a)


def write_all(fd, data):
    while data:
        try:
            n = os.write(fd, data)
            data = data[n:]
        except BlockingIOError:
            select.select([], [fd], [], 1.0)


def main():
    try:
        os.makedirs(os.path.join(T, "ifc", "nl"))
        with open(os.path.join(T, "ifc", "nl", "nodelist"), "w") as f:
            f.write("Zone,2,Test_Zone,Loopback,Zone_Sysop,-Unpublished-,300,CM\r\n"
                    "Host,999,Test_Net,Loopback,Net_Sysop,-Unpublished-,300,CM\r\n"
                    ",1,Node_A,Loopback,Sysop_A,1-555-0001,33600,CM,XA,V34\r\n"
                    ",2,Node_B,Loopback,Sysop_B,1-555-0002,33600,CM,XA,V34\r\n")
        # ifcico locks a line by its base name in /var/lock: names of this run only.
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

        # 0. ifcico calls the mailer, which answers from its main cycle.
        ours = our_config("M", "2:999/2", "2:999/1", "SECRET")
        env = dict(os.environ, QZ=ours, QZ_COM1=lines["15550002"])
        env.pop("TASK", None)
        mailer = subprocess.Popen([os.path.join(BIN, "qzos2")], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(mailer)
        ifc = subprocess.Popen([IFCICO, "-I", a_conf, "-l", lines["15550007"], "f2.n999.z2"],
                               cwd=T, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(ifc)
        end = time.monotonic() + 120
        # Until the mailer has taken the call as done and hung up.
        vmlog = os.path.join(T, "vmodem.log")
        while time.monotonic() < end and not (
                "Call from 2:999/1" in our_log(ours, "") and
                "[15550002] hang-up" in open(vmlog, errors="replace").read()):
            if mailer.poll() is not None:
                break
            time.sleep(0.2)
        stop_ifcico(ifc)
        mailer.terminate()
        try:
            mailer.wait(30)
        except subprocess.TimeoutExpired:
            mailer.kill()
            mailer.wait()
        log = our_log(ours, "")
        alog = ifcico_log("A")
        check(": Test node A, 2:999/1@fidonet" in log and "sType: EMSI" in log and
              "Password-protected session" in log,
              "the mailer identifies ifcico by EMSI in a protected session", log)
        check("remote  address: 2:999/2" in alog and "Tessaron Test M" in alog and
              "start outbound EMSI session" in alog, "ifcico's log shows the mailer", alog)
        os.remove(os.path.join(T, "ifc", "A", "log", "iflog"))

        # 1. ifcico calls us, with the password both sides know.
        ours = our_config("B", "2:999/2", "2:999/1", "SECRET")
        watch = Inotify(os.path.join(ours, "flags"))
        qz = start_qzanswer(ours, lines["15550002"], "answer", "1")
        ifc = subprocess.Popen([IFCICO, "-I", a_conf, "-l", lines["15550001"], "f2.n999.z2"],
                               cwd=T, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(ifc)
        rc, err = finish(qz)
        stop_ifcico(ifc)
        log = our_log(ours, err)
        alog = ifcico_log("A")
        check(": Test node A, 2:999/1@fidonet" in log and "sType: EMSI" in log,
              "our log shows ifcico's identity and EMSI", log)
        check("Password-protected session" in log, "the session is protected", log)
        check("SECRET" not in log, "our log never shows the password", log)
        check("remote  address: 2:999/2" in alog and "Tessaron Test B" in alog and
              "start outbound EMSI session" in alog,
              "ifcico's log shows our identity and EMSI", alog)
        events = watch.events()
        created = [n for e, n in events if e == "create"]
        deleted = [n for e, n in events if e == "delete"]
        check("QZINSESS.NOW" in created and any(n.endswith(".`00") for n in created),
              "the in-session markers existed during the call", repr(events))
        markers = [n for n in created if n.startswith("QZINSESS") or ".`" in n]
        left = [n for n in os.listdir(os.path.join(ours, "flags"))
                if n.startswith("QZINSESS") or ".`" in n]
        check(all(n in deleted for n in markers) and not left,
              "the markers are gone after it", repr(events))
        check(rc == 1, "the answer ended as an identified session (%d)" % rc, log)

        # 2. A wrong password on our side: refused with our texts.
        os.remove(os.path.join(T, "ifc", "A", "log", "iflog"))
        ours = our_config("B2", "2:999/2", "2:999/1", "OTHER")
        qz = start_qzanswer(ours, lines["15550002"], "answer", "1")
        # A fresh line: an ifcico stopped in a call leaves its line unusable to the next.
        ifc = subprocess.Popen([IFCICO, "-I", a_conf, "-l", lines["15550005"], "f2.n999.z2"],
                               cwd=T, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(ifc)
        rc, err = finish(qz)
        stop_ifcico(ifc)
        log = our_log(ours, err)
        check("Password error: the remote sent '********', expected '********'" in log,
              "a wrong password is refused with our text", log)
        check("SECRET" not in log and "OTHER" not in log, "no password in our log", log)
        check(rc == 0 and "Password-protected session" not in log, "no session", log)

        # 3. We call ifcico, which answers on a number of the dial plan.
        ours = our_config("A2", "2:999/1", "2:999/2", "SECRET")
        qz = start_qzanswer(ours, lines["15550006"], "call", "15550003", "2:999/2")
        rc, err = finish(qz)
        log = our_log(ours, err)
        blog = ifcico_log("B")
        check(rc == 1 and "handshake completed (EMSI)" in log, "our calling side completes", log)
        check(": Test node B, 2:999/2@fidonet" in log, "our log shows ifcico's identity", log)
        check("start inbound EMSI session" in blog and "remote  address: 2:999/1" in blog and
              "Tessaron Test A2" in blog, "ifcico's log shows our identity", blog)
        check("remote gave correct password, protected EMSI session" in blog,
              "ifcico takes our password", blog)

        # 3b. The same with EMSI not to be offered to ifcico: the hello exchange.
        os.remove(os.path.join(T, "ifc", "B", "log", "iflog"))
        ours = our_config("A3", "2:999/1", "2:999/2", "SECRET", "15")
        qz = start_qzanswer(ours, lines["15550006"], "call", "15550003", "2:999/2")
        rc, err = finish(qz)
        log = our_log(ours, err)
        blog = ifcico_log("B")
        check(rc == 1 and "handshake completed (FTS-006" in log and "EMSI_INQ" not in log,
              "our calling side offers the hello and completes it", log)
        check(": Test node B, 2:999/2" in log, "our log shows ifcico's hello", log)
        check("Tessaron Test A3" in blog and "2:999/1" in blog,
              "ifcico's log shows our hello", blog)

        # 4. Hostile callers, one call after another on the same line.
        ours = our_config("B3", "2:999/2", "2:999/1", "SECRET")
        payloads = [
            ("garbage", bytes(range(256)) * 4 + b"\x1b[2J" * 50),
            ("60 KB", frame(b"{EMSI}{2:999/7}{}{8N1}{ZAP}{FE}{x}{1}{}{IDENT}{[" +
                            b"n" * 60000 + b"][T][S][1][2][3]}")),
            ("ZZZZ", b"**EMSI_DATZZZZ{EMSI}{2:999/7}{}{8N1}{ZAP}{FE}{x}{1}{}0000\r"),
            ("NUL and ESC", frame(b"{EMSI}{2:999/7}{}{8N1}{ZAP}{FE}{x}{1}{}{IDENT}"
                                  b"{[S][T][Ev\\1b[2Jil\\00x][1][2][3]}")),
        ]
        qz = start_qzanswer(ours, lines["15550002"], "answer", str(len(payloads)))
        for name, payload in payloads:
            fd = open_line(lines["15550004"])
            write_all(fd, b"ATDT15550002\r")
            read_until(fd, [b"CONNECT"])
            read_until(fd, [b"EMSI_REQA77E"])
            if name == "garbage":
                write_all(fd, payload)
            else:
                write_all(fd, b"**EMSI_INQC816\r" + payload)
                got = read_until(fd, [b"EMSI_DAT", b"EMSI_NAK"])
                if b"EMSI_DAT" in got:
                    write_all(fd, b"**EMSI_ACKA490\r**EMSI_ACKA490\r")
                    # Accepted: once our session asks for files, the caller hangs up.
                    read_until(fd, [b"\x18B01"])
                    set_dtr(fd, False)
                else:
                    set_dtr(fd, False)  # a caller that gives up: we see the carrier go
            read_until(fd, [b"NO CARRIER"], timeout=60)
            set_dtr(fd, True)
            os.close(fd)
        rc, err = finish(qz, timeout=300)
        log = our_log(ours, err)
        check(log.count("qzanswer: answer result") == len(payloads),
              "every hostile call ended and the line answered the next", log)
        check("Human caller refused" in log, "garbage: the caller is refused as a human", log)
        check(": Sysop: Ev[2Jil" in log and "\x1b" not in log and "\0" not in log,
              "NUL and ESC never reach the log", log)
        check("EMSI packet length is not four hexadecimal digits" in log,
              "ZZZZ: a clear log line", log)
        check(log.count("sType: EMSI") >= 2, "the 60 KB packet was taken", log)
        print("PASS")
    finally:
        cleanup()


if __name__ == "__main__":
    main()
