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
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "rigs"))
from common import check, stop  # noqa: E402
from ifcico_rig import IFCICO, IfcicoRun, crc16, ifcico_nodelist  # noqa: E402
from vmodem_rig import Line  # noqa: E402

BIN = sys.argv[1]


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


RUN = IfcicoRun(BIN, "qz_ifcico_")
T = RUN.T
# ifcico locks a line by its base name in /var/lock: names of this run only.
LINES = {n: RUN.line(n)
         for n in ("15550001", "15550002", "15550004", "15550005", "15550006", "15550007")}
our_log, ifcico_log, stop_ifcico = RUN.our_log, RUN.ifcico_log, RUN.stop_ifcico


def our_config(name, address, password_for, password, permissions=None):
    return RUN.our_config(name, address, "event.A.answer=1\npassword=%s,%s%s\n" % (
        password_for, password, "" if permissions is None else "," + permissions))


def start_qzanswer(d, line, *args):
    return RUN.start_ours("qzanswer", d, line, *args)


def finish(p, timeout=120):
    return RUN.finish(p, timeout)


def main():
    try:
        ifcico_nodelist(T, [(1, "Node_A"), (2, "Node_B")])
        lines = LINES
        a_conf = RUN.ifcico_node("A", "2:999/1", "2:999/2", lines["15550001"])
        b_conf = RUN.ifcico_node("B", "2:999/2", "2:999/1", "/dev/null")
        RUN.vmodem(dial=["15550003 exec cwd=%s %s -I %s" % (T, IFCICO, b_conf)], trace=T)

        # 0. ifcico calls the mailer, which answers from its main cycle.
        ours = our_config("M", "2:999/2", "2:999/1", "SECRET")
        mailer = RUN.start_ours("qzos2", ours, lines["15550002"], quiet=True)
        ifc = RUN.ifcico(a_conf, "f2.n999.z2", line=lines["15550007"])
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
        stop(mailer, 30)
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
        ifc = RUN.ifcico(a_conf, "f2.n999.z2", line=lines["15550001"])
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
        ifc = RUN.ifcico(a_conf, "f2.n999.z2", line=lines["15550005"])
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
            caller = Line(lines["15550004"])
            caller.send(b"ATDT15550002\r")
            caller.read_until([b"CONNECT"])
            caller.read_until([b"EMSI_REQA77E"])
            if name == "garbage":
                caller.send(payload)
            else:
                caller.send(b"**EMSI_INQC816\r" + payload)
                got = caller.read_until([b"EMSI_DAT", b"EMSI_NAK"])
                if b"EMSI_DAT" in got:
                    caller.send(b"**EMSI_ACKA490\r**EMSI_ACKA490\r")
                    # Accepted: once our session asks for files, the caller hangs up.
                    caller.read_until([b"\x18B01"])
                    caller.set_dtr(False)
                else:
                    caller.set_dtr(False)  # a caller that gives up: we see the carrier go
            caller.read_until([b"NO CARRIER"], timeout=60)
            caller.set_dtr(True)
            caller.close()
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
        RUN.cleanup()


if __name__ == "__main__":
    main()
