#!/usr/bin/env python3
"""The mailer killed with SIGKILL at the moments that matter, against ifcico.

  kill_points.py BIN_DIR [CASE...]

Our installation Q is 2:999/1; ifcico is 2:999/2. In each case the mailer is
killed when its log shows the moment, started again, and the call happens again
(the virtual modem drops DTR when the mailer dies, so the far end sees the
carrier go). Afterwards every netmail is on the receiving side exactly once
(counted by MSGID), every file is whole under its own name, and nothing is left
over: no `*.BAD`, no partial markers, no empty or short message, no stale packet,
no temporary file.

Receiving (ifcico calls): during a packet, between the packet and the file,
during the file, during the unpack. Sending (the mailer calls ifcico): during a
packet, just after a packet was confirmed."""
import os
import re
import signal
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "rigs"))
import qzsys  # noqa: E402
import common  # noqa: E402
from common import Failure, stop  # noqa: E402
from ifcico_rig import ifcico_nodelist  # noqa: E402
from qzsys import check, read, files_in  # noqa: E402

BIN = sys.argv[1]
PVT, CRASH, FILE, KILL, LOCAL = 0x0001, 0x0002, 0x0010, 0x0080, 0x0100
IFC_LINE = "15550009"  # ifcico's own line when it calls
MESSAGES = 120
BODY = "A line of the body that makes the packet long enough to be cut.\r" * 24

# name: (direction, what the log shows at the moment of the kill)
CASES = {
    "recv_packet": ("recv", r"Receiving \S+\.PKT"),
    "recv_between": ("recv", r"Rcvd \S+\.PKT"),
    "recv_file": ("recv", r"Receiving \S+BIG\.BIN"),
    "recv_unpack": ("recv", r"Msg: "),
    "send_packet": ("send", r"Sending \S+\.PKT"),
    "send_confirmed": ("send", r"Sent \S+\.PKT"),
}
PARALLEL = 3
CASE_S = 170


def msgid(n):
    return "2:999/2 %08x" % (0x4B000000 + n)


def packet(messages):
    """A type-2+ packet from ifcico's node to ours, each message with its own MSGID."""
    h = struct.pack("<12H", 2, 1, 2026, 11, 17, 4, 13, 36, 0, 2, 999, 999)
    h += bytes([0xFE, 2]) + b"SECRET\0\0"
    h += struct.pack("<HHHH", 2, 2, 0, 0x0100) + bytes([0, 14])
    h += struct.pack("<HHHHH", 0x0001, 2, 2, 0, 0) + b"\0" * 4
    body = b""
    for n, text in messages:
        body += struct.pack("<7H", 2, 2, 1, 999, 999, 0x0001, 0)
        body += b"17 Dec 26  04:13:36\0Sysop Q\0Sysop B\0Number %d\0" % n
        body += ("\x01INTL 2:999/1 2:999/2\r\x01MSGID: %s\r" % msgid(n)).encode()
        body += text.encode() + b"\0"
    return h + body + b"\0\0"


def msgids(data):
    """The MSGIDs this driver gave its messages (the message writer adds its own)."""
    return re.findall(rb"\x01MSGID: (2:999/(?:1 51|2 4b)[0-9a-f]{6})", data)


def whole_packet_msgids(data):
    """MSGIDs of a packet that ends as a whole packet ends; none of a cut one."""
    return msgids(data) if data.endswith(b"\0\0\0") else []


def ifcico_on(line):
    """The ifcico processes holding the line (its call runs in a child of its own)."""
    target = os.path.realpath(line)
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if open("/proc/%s/comm" % pid).read().strip() != "ifcico":
                continue
            fds = os.listdir("/proc/%s/fd" % pid)
            if any(os.readlink("/proc/%s/fd/%s" % (pid, fd)) == target for fd in fds):
                found.append(int(pid))
        except OSError:
            continue
    return found


def leftovers(folder):
    bad = []
    for n in files_in(folder):
        u = n.upper()
        if (u.endswith(".BAD") or ".QZ-" in u or n.startswith(".") or u.endswith(".TMP")
                or "~" in n):
            bad.append(n)
    return bad


def recv_case(rig, q, line_q, line_i, conf, pattern, name):
    ifc = os.path.join(rig.T, "ifc", "B")
    big = qzsys.random_bytes(300000, 31)
    big_path = os.path.join(ifc, "big.bin")
    with open(big_path, "wb") as f:
        f.write(big)
    rig.ifcico_outbound("B", 1, packet=packet([(n, BODY) for n in range(MESSAGES)]),
                        flo=[big_path])
    rig.vmodem()
    pq = q.start(line_q)
    check(qzsys.wait_until(lambda: "Waiting for calls" in q.log(), "the mailer", 30, [pq]),
          "the mailer waits for calls", q.log())

    def call():
        ic = rig.ifcico(conf, "f1.n999.z2", line=line_i, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        return ic

    ic = call()
    check(qzsys.wait_until(lambda: re.search(pattern, q.log()), "the moment", 60, [pq]),
          "the log shows %r" % pattern, q.log(), rig.ifcico_log("B"))
    pq.kill()
    pq.wait(10)
    at = re.findall(r"(?m)^.*(?:Receiving|Rcvd|Msg:).*$", q.log())[-1:]
    print("killed at:", at, "sec:", files_in(q.path("sec")))
    # The modem tells ifcico's line that the carrier went; on a serial port the
    # kernel would then hang ifcico up, which no pseudo-terminal does for it.
    check(qzsys.wait_until(lambda: b"NO CARRIER" in rig.trace(IFC_LINE, "out"), "NO CARRIER",
                           30), "ifcico's line heard NO CARRIER when the mailer died",
          rig.vmodem_log())
    # ifcico in the middle of a transfer may wait out the hang-up: then it is killed.
    for sig, bound in ((signal.SIGHUP, 5), (signal.SIGKILL, 0)):
        for pid in ifcico_on(line_i):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        if qzsys.wait_until(lambda: not ifcico_on(line_i), "ifcico's end", bound):
            break
    check(qzsys.wait_until(lambda: ic.poll() is not None and not ifcico_on(line_i),
                           "ifcico's end", 30), "ifcico's call ended", rig.ifcico_log("B"))
    rig.release()
    before = len(q.log())
    pq = q.start(line_q)
    check(qzsys.wait_until(lambda: "Waiting for calls" in q.log()[before:], "restart", 60,
                           [pq]), "the mailer started again", q.log()[before:])
    before = len(q.log())
    ic = call()
    check(qzsys.wait_until(lambda: ic.poll() is not None, "ifcico's call", 90),
          "ifcico's second call ended", rig.ifcico_log("B"), q.log()[before:])
    check(qzsys.wait_until(lambda: q.settled_after("Call from 2:999/2 lasted"), "booking", 60,
                           [pq]), "the mailer took the second call and went on",
          q.log()[before:], rig.ifcico_log("B")[-3000:])
    rig.stop(pq)
    print("second call:", re.findall(r"(?m)^.*(?:Receiving|Rcvd|stored).*$",
                                      q.log()[before:]))

    seen = {}
    short = [n for n, m in q.netmail() if len(m) <= 190]
    check(not short, "no message is empty or short", repr(short))
    for n, m in q.netmail():
        for i in msgids(m):
            seen[i] = seen.get(i, 0) + 1
    want = {msgid(n).encode() for n in range(MESSAGES)}
    twice = sorted(i for i, c in seen.items() if c > 1)
    check(not twice, "no netmail stored twice", repr(twice[:5]), "%d twice" % len(twice))
    missing = sorted(want - set(seen))
    check(not missing, "every netmail stored", repr(missing[:5]), "%d missing" % len(missing))
    sec = files_in(q.path("sec"))
    p = [n for n in sec if n.upper() == "BIG.BIN"]
    check(p and read(q.path("sec", p[0])) == big, "the file is whole under its own name",
          repr(sec))
    rest = [n for n in sec if n.upper() != "BIG.BIN"]
    check(not rest, "nothing else stayed in the inbound (packets, markers, cut files)",
          repr(sec))
    for d in ("in", "net", "pkt"):
        check(not leftovers(q.path(d)), "no leftover in %s" % d, repr(files_in(q.path(d))))
    check(not [n for n in files_in(q.path("pkt")) if n.upper().endswith(".PKT")],
          "no stale packet", repr(files_in(q.path("pkt"))))


def send_case(rig, q, line_q, conf, pattern, name):
    ifc = os.path.join(rig.T, "ifc", "B")
    prot = os.path.join(ifc, "in.prot")
    mine = qzsys.random_bytes(200000, 37)
    attach = q.path("mine.bin")
    with open(attach, "wb") as f:
        f.write(mine)
    for n in range(MESSAGES // 2):
        q.message("2:999/2", "Sysop B", "Number %d" % n, PVT | CRASH | KILL | LOCAL,
                  "\x01MSGID: 2:999/1 %08x\r" % (0x51000000 + n) + BODY)
    q.message("2:999/2", "Sysop B", attach, PVT | CRASH | FILE | KILL | LOCAL)
    want = {b"2:999/1 %08x" % (0x51000000 + n) for n in range(MESSAGES // 2)}
    rig.vmodem(dial=["%s exec cwd=%s stderr=%s %s -I %s" %
                     (qzsys.number_of(2), rig.T, os.path.join(rig.T, "ifcico.err"),
                      qzsys.IFCICO, conf)])
    pq = q.start(line_q)
    check(qzsys.wait_until(lambda: re.search(pattern, q.log()), "the moment", 90, [pq]),
          "the log shows %r" % pattern, q.log(), rig.ifcico_log("B"))
    pq.kill()
    pq.wait(10)
    at = re.findall(r"(?m)^.*(?:Sending|Sent).*$", q.log())[-1:]
    print("killed at:", at, "pkt:", files_in(q.path("pkt")))
    rig.release()
    before = len(q.log())
    pq = q.start(line_q)
    check(qzsys.wait_until(lambda: q.settled_after("Call to 2:999/2 lasted"), "the call", 120,
                           [pq]), "the mailer called ifcico again and the session ended",
          q.log()[before:], rig.ifcico_log("B"))
    rig.stop(pq)
    print("second call:", re.findall(r"(?m)^.*(?:Sending|Sent).*$", q.log()[before:]))

    got = files_in(prot)
    seen = {}
    for n in got:
        if n.lower().endswith(".pkt"):
            for i in whole_packet_msgids(read(os.path.join(prot, n))):
                seen[i] = seen.get(i, 0) + 1
    twice = sorted(i for i, c in seen.items() if c > 1)
    check(not twice, "no netmail reached ifcico twice", repr(twice[:5]),
          "%d twice" % len(twice), repr(got))
    missing = sorted(want - set(seen))
    check(not missing, "every netmail reached ifcico in a whole packet", repr(missing[:5]),
          "%d missing" % len(missing), repr(got))
    # ifcico may give a file it holds a part of a name of its own: that is its side.
    whole = [n for n in got if n.lower().startswith("mine.") and read(os.path.join(prot, n)) == mine]
    check(len(whole) == 1, "our file reached ifcico whole, once (%s)" % whole, repr(got))
    left = [n for n, m in q.netmail() if any(i in want for i in msgids(m))]
    check(not left, "no sent netmail stayed with us", repr(left[:5]))
    check(not [n for n in files_in(q.path("pkt")) if n.upper().endswith(".PKT")]
          and not leftovers(q.path("pkt")), "no stale packet or leftover in the packets folder",
          repr(files_in(q.path("pkt"))))
    for d in ("in", "sec", "net"):
        check(not leftovers(q.path(d)), "no leftover in %s" % d, repr(files_in(q.path(d))))


def run_case(name):
    direction, pattern = CASES[name]
    rig = qzsys.Rig(BIN, "qz_kill_")
    try:
        q = qzsys.Install(rig, "Q", "2:999/1", "password=2:999/2,SECRET\n")
        q.nodelist([(1, "Node_Q"), (2, "Node_B")])
        q.route("SEND-TO 2:999/2\n")
        ifcico_nodelist(rig.T, [(1, "Node_Q"), (2, "Node_B")], end="\x1a")
        line_q, line_i = rig.line(qzsys.number_of(1)), rig.line(IFC_LINE)
        conf = rig.ifcico_node("B", "2:999/2", "2:999/1", line_i)
        if direction == "recv":
            recv_case(rig, q, line_q, line_i, conf, pattern, name)
        else:
            send_case(rig, q, line_q, conf, pattern, name)
        return True
    except (Failure, SystemExit) as e:
        print("case %s failed (%s)" % (name, e))
        return False
    finally:
        rig.cleanup()


def main():
    chosen = sys.argv[2:]
    if len(chosen) == 1:
        sys.exit(0 if run_case(chosen[0]) else 1)
    # Each case in a process of its own, a few at a time: they share nothing.
    common.run_cases(__file__, [BIN], chosen or list(CASES), PARALLEL,
                     CASE_S)


if __name__ == "__main__":
    main()
