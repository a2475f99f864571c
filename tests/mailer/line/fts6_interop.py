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
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rigs"))
from ifcico_rig import IFCICO, IfcicoRun, crc16, ifcico_nodelist  # noqa: E402
from common import check  # noqa: E402
from vmodem_rig import Line  # noqa: E402

BIN = sys.argv[1]

if not os.path.exists(IFCICO):
    print("SKIP: ifcico is not installed")
    sys.exit(77)

RUN = IfcicoRun(BIN, "qz_yoohoo_", line_prefix="y")
T = RUN.T
# ifcico locks a line by its base name in /var/lock: names of this run only.
LINES = {n: RUN.line(n) for n in ("15550001", "15550002", "15550004", "15550005", "15550006")}
our_log, ifcico_log, stop_ifcico = RUN.our_log, RUN.ifcico_log, RUN.stop_ifcico


def ifcico_node(name, address, password_for, port):
    return RUN.ifcico_node(name, address, password_for, port, "NoEMSI NoHydra")


def our_config(name, address, password_for, password):
    return RUN.our_config(name, address, "fts0006=1\npassword=%s,%s\n" % (password_for, password))


def start_qzhello(d, line, *args):
    return RUN.start_ours("qzhello", d, line, *args, cwd=d)


def finish(p, timeout=150):
    return RUN.finish(p, timeout)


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
        ifcico_nodelist(T, [(1, "Node_A"), (2, "Node_B")])
        lines = LINES
        a_conf = ifcico_node("A", "2:999/1", "2:999/2", lines["15550001"])
        b_conf = ifcico_node("B", "2:999/2", "2:999/1", "/dev/null")
        RUN.vmodem(dial=["15550003 exec cwd=%s %s -I %s" % (T, IFCICO, b_conf)], trace=T)

        # 1. ifcico calls us with EMSI off: the YOOHOO caller gets the hello exchange.
        ours = our_config("B", "2:999/2", "2:999/1", "SECRET")
        qz = start_qzhello(ours, lines["15550002"], "answer")
        ifc = RUN.ifcico(a_conf, "f2.n999.z2")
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
        ifc = RUN.ifcico(a_conf, "f2.n999.z2", line=lines["15550005"])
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
        RUN.ifcico_outbound("B", 1, flo=[attach])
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
        caller = Line(lines["15550004"])
        caller.send(b"ATDT15550002\r")
        caller.read_until([b"CONNECT"])
        caller.read_until([b"EMSI_REQA77E"])
        caller.send(b"\xF1\xF1")
        caller.read_until([b"\x05"])
        good = hello(b"Ev\x1b[2Jil\x07 node", b"Sys\x00op", b"secret")
        crc = crc16(good)
        for _ in range(3):
            caller.send(b"\x1F" + good + bytes([crc >> 8, (crc ^ 0xFF) & 0xFF]))
            caller.read_until([b"?"])
        caller.send(b"\x1F" + good + bytes([crc >> 8, crc & 0xFF]))
        caller.read_until([b"\x06\xF1"])
        caller.send(b"\x05")
        got = caller.read_until([b"\x1F"])
        ours_hello = got[got.index(b"\x1F") + 1:]
        ours_hello += caller.read_n(130 - len(ours_hello))
        check(crc16(ours_hello[:128]) == (ours_hello[128] << 8 | ours_hello[129]),
              "our hello's check is right", repr(ours_hello))
        check(ours_hello[98:104] == b"SECRET", "our hello carries the password for the caller")
        caller.send(b"\x06")
        # The session: an empty batch each way, as a mailer with nothing to send.
        zrinit = b"**\x18B0100000023be50\r\n"
        zfin = b"**\x18B0800000000022d\r\n"
        caller.read_until([b"\x18B01"])
        caller.send(zfin)
        caller.read_until([b"\x18B08"])
        caller.send(b"OO")
        caller.read_until([b"\x18B00"])
        caller.send(zrinit)
        caller.read_until([b"\x18B08"])
        caller.send(zfin)
        caller.read_until([b"NO CARRIER"], timeout=60)
        caller.close()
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
        RUN.cleanup()


if __name__ == "__main__":
    main()
