#!/usr/bin/env python3
"""The same day against ifcico: the real mailer, both directions, on the virtual modem.

  against_ifcico.py BIN_DIR

Our installation Q is 2:999/1; ifcico is 2:999/2, with the session password in
both. The mailer runs the whole time.
1. Its scheduler calls ifcico (answering through the dial plan) with crash netmail
   and a crash file attach; both arrive, ifcico's echomail bundle for us comes back
   whole and our echomail hook runs.
2. ifcico calls the mailer with netmail, a file and a file request: the mailer
   answers, unpacks the netmail, keeps the file, serves the request and runs its
   netmail and received-files hooks.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "rigs"))
import qzsys  # noqa: E402
from ifcico_rig import ifcico_nodelist  # noqa: E402
from qzsys import check, read, files_in  # noqa: E402

BIN = sys.argv[1]
PVT, CRASH, SENT, FILE, KILL, LOCAL = 0x0001, 0x0002, 0x0008, 0x0010, 0x0080, 0x0100
IFC_LINE = "15550009"  # ifcico's own line when it calls


def main():
    qzsys.drive(BIN, "qz_sysb_", run)


def found(d, name):
    for n in files_in(d):
        if n.lower() == name.lower():
            return os.path.join(d, n)
    return None


def run(rig):
    q_pub = os.path.join(rig.T, "Q", "pub")
    os.makedirs(q_pub, exist_ok=True)
    with open(os.path.join(rig.T, "dirs.ctl"), "w") as f:
        f.write("; request directories\r\n%s/\r\n" % q_pub)
    q = qzsys.Install(rig, "Q", "2:999/1",
                      "password=2:999/2,SECRET\nrequest_file.0=%s/dirs.ctl\n" % rig.T)
    q.nodelist([(1, "Node_Q"), (2, "Node_B")])
    q.route("SEND-TO 2:999/2\n")
    ifcico_nodelist(rig.T, [(1, "Node_Q"), (2, "Node_B")], end="\x1a")
    line_q, line_i = rig.line(qzsys.number_of(1)), rig.line(IFC_LINE)
    conf = rig.ifcico_node("B", "2:999/2", "2:999/1", line_i)
    ifc = os.path.join(rig.T, "ifc", "B")

    # 1. Our crash netmail and crash file for ifcico; its packet for us.
    mine = qzsys.random_bytes(90000, 21)
    attach = q.path("mine.bin")
    with open(attach, "wb") as f:
        f.write(mine)
    q.message("2:999/2", "Sysop B", "Crash greetings", PVT | CRASH | KILL | LOCAL,
              "Crash mail from Q\r")
    q.message("2:999/2", "Sysop B", attach, PVT | CRASH | FILE | KILL | LOCAL)
    # ifcico has an echomail bundle for us, as its tosser left it.
    bundle = os.path.join(ifc, "00000002.TU0")
    bundle_bytes = b"PK\3\4" + qzsys.random_bytes(25000, 29)
    with open(bundle, "wb") as f:
        f.write(bundle_bytes)
    rig.ifcico_outbound("B", 1, flo=["^" + bundle])
    marks = {h: q.hook(h) for h in ("ECHOM", "NETM", "ECHONE", "RCVFIL")}

    rig.vmodem(dial=["%s exec cwd=%s stderr=%s %s -I %s" %
                     (qzsys.number_of(2), rig.T, os.path.join(rig.T, "ifcico.err"),
                      qzsys.IFCICO, conf)])
    pq = q.start(line_q)
    check(qzsys.wait_until(lambda: q.settled_after("Call to 2:999/2 lasted"), "the call", 60,
                           [pq]), "the scheduler called ifcico and the session ended",
          q.log(), ifc_log(rig), rig.vmodem_log())
    log = q.log()
    check("Password-protected session" in log, "the session is password-protected", log)
    prot = os.path.join(ifc, "in.prot")
    got = files_in(prot)
    check(any(n.lower() == "mine.bin" and read(os.path.join(prot, n)) == mine for n in got),
          "our crash file arrived whole at ifcico", repr(got), ifc_log(rig))
    check(any(n.lower().endswith(".pkt") and b"Crash mail from Q" in read(os.path.join(prot, n))
              for n in got), "our crash netmail arrived at ifcico in a packet", repr(got))
    p = found(q.path("sec"), "00000002.TU0")
    check(p and read(p) == bundle_bytes, "ifcico's echomail bundle reached our inbound whole",
          repr(files_in(q.path("sec"))))
    check(qzsys.wait_until(lambda: os.path.exists(marks["ECHOM"]), "the echomail hook", 10, [pq])
          and "Echomail rcvd; executing" in q.log(), "our echomail hook ran", q.log())
    check(not any(os.path.exists(marks[h]) for h in ("NETM", "ECHONE", "RCVFIL")),
          "no other hook ran for the bundle alone")
    check(not any(b"Crash mail from Q" in m for _, m in q.netmail()),
          "our kill-sent messages are gone", repr(files_in(q.path("net"))))

    # 2. ifcico calls us with netmail, a file and a request.
    theirs = qzsys.random_bytes(70000, 23)
    their_file = os.path.join(ifc, "hello.bin")
    with open(their_file, "wb") as f:
        f.write(theirs)
    rig.ifcico_outbound("B", 1, packet=qzsys.packet(
        (2, 999, 2), (2, 999, 1), "SECRET",
        [("Sysop B", "Sysop Q", "Hi", "Hello from ifcico calling\r")]),
        flo=[their_file], req="FILES.TXT\r\n")
    listing = b"Files of Q\r\n" * 200
    with open(os.path.join(q_pub, "FILES.TXT"), "wb") as f:
        f.write(listing)
    before = len(q.log())
    ic = rig.ifcico(conf, "f1.n999.z2", line=line_i, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
    check(qzsys.wait_until(lambda: ic.poll() is not None, "ifcico's call", 90),
          "ifcico's call ended", ifc_log(rig), q.log()[before:])
    check(ic.returncode == 0, "ifcico's call succeeded (%s)" % ic.returncode, ifc_log(rig),
          q.log()[before:])
    check(qzsys.wait_until(lambda: q.settled_after("Call from 2:999/2 lasted"), "booking", 30,
                           [pq]), "the mailer answered and booked the call", q.log()[before:])
    qzsys.wait_until(lambda: os.path.exists(marks["NETM"]) and os.path.exists(marks["RCVFIL"]),
                     "the hooks", 10, [pq])
    rig.stop(pq)
    log = q.log()[before:]
    p = found(q.path("sec"), "hello.bin")
    check(p and read(p) == theirs, "ifcico's file arrived whole", repr(files_in(q.path("sec"))))
    check(any(b"Hello from ifcico calling" in m for _, m in q.netmail()),
          "ifcico's netmail was unpacked", repr(files_in(q.path("net"))), log)
    check("File request: FILES.TXT" in log or "file request: files.txt" in log.lower(),
          "the request was logged", log)
    check(os.path.exists(marks["NETM"]) and os.path.exists(marks["RCVFIL"]),
          "the netmail and received-files hooks ran", log)
    got = files_in(prot)
    check(any(n.lower() == "files.txt" and read(os.path.join(prot, n)) == listing for n in got),
          "the requested file reached ifcico whole", repr(got), ifc_log(rig))


def ifc_log(rig):
    return rig.ifcico_log("B")


if __name__ == "__main__":
    main()
