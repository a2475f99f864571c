#!/usr/bin/env python3
"""Remotes that do not answer, end to end: three installations, each on its own
line, have crash mail for a node that the virtual modem's dial plan makes busy
(2:999/2), silent (2:999/3) or lost right after CONNECT (2:999/4).

  no_answer.py BIN_DIR

With a busy limit and a failed-connect limit of 0, the busy node and the silent node
are called once each and held at their next turn, with the reason logged. The lost node is
called once: the failed handshake puts it on hold and counts a failure in NODIAL.QZ,
which already held two; after a restart the scheduler holds it without dialling. All
the crash mail stays queued, unsent.

Each hold comes at the scheduler's second turn, after its wandering call delay,
which the driver cannot shorten (the fast clock would also hurry the modem's
time-outs).
"""
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qzsys  # noqa: E402
from qzsys import check, read  # noqa: E402

BIN = sys.argv[1]
PVT, CRASH, SENT, LOCAL = 0x0001, 0x0002, 0x0008, 0x0100


def phone_hash(phone):
    """The undialable list's hash: one CRC-32 table step per byte."""
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    h = 0
    for c in phone.encode():
        h = table[(h ^ c) & 0xFF]
    return h


def nodial_records(path):
    if not os.path.exists(path):
        return []
    data = read(path)
    return [struct.unpack_from("<4HIH", data, i) for i in range(0, len(data) - 13, 14)]


def main():
    qzsys.drive(BIN, "qz_sysd_", run)


def run(rig):
    assert phone_hash("abc") == 0xD6D6A3E8
    # One installation per kind of failure, each on its own line, so that each
    # holds its task at its second turn and the three run side by side.
    cases = [("Busy", 2, "busy"), ("Silent", 3, "noanswer"), ("Lost", 4, "exec /bin/true")]
    nodes = [(1, "Node_A"), (2, "Node_B"), (3, "Node_C"), (4, "Node_D")]
    inst = {}
    for name, node, _ in cases:
        i = qzsys.Install(rig, name, "2:999/1",
                          "busy_limit=0\nfailed_limit=0\nevent.A.call_delay=1\n")
        i.nodelist(nodes)
        i.message("2:999/%d" % node, "Sysop", "Crash for %d" % node, PVT | CRASH | LOCAL,
                  "Crash mail for node %d\r" % node)
        inst[name] = i
    lost = inst["Lost"]
    nodial = lost.path("NODIAL.QZ")
    with open(nodial, "wb") as f:
        f.write(struct.pack("<4HIH", 2, 999, 4, 0, phone_hash(qzsys.phone_of(4)), 2))

    lines = {name: rig.line("155501%d0" % node) for name, node, _ in cases}
    rig.vmodem(dial=["%s %s" % (qzsys.number_of(node), action) for _, node, action in cases])
    procs = {name: inst[name].start(lines[name]) for name, _, _ in cases}
    held = {"Busy": "Task put on hold: too many busy answers",
            "Silent": "Task put on hold: too many failed connections",
            "Lost": "Task put on hold: the system could not be reached"}
    done = lambda: all(held[n] in inst[n].log() for n in held)  # noqa: E731
    check(qzsys.wait_until(done, "the holds", 120, list(procs.values())),
          "all three tasks were put on hold", *[inst[n].log() for n in held], rig.vmodem_log())
    # More turns of the schedulers: held tasks are not called.
    time.sleep(3)
    for p in procs.values():
        rig.stop(p)
    log = inst["Busy"].log()
    check(log.count("Calling Node B") == 1 and len(re.findall(r"(?m)^= \S+  BUSY$", log)) == 1,
          "the busy node was called once, then held at the limit", log)
    log = inst["Silent"].log()
    check(log.count("Calling Node C") == 1 and
          len(re.findall(r"(?m)^= \S+  NO ANSWER$", log)) == 1,
          "the silent node was called once, then held at the limit", log)
    log = lost.log()
    check(log.count("Calling Node D") == 1 and "No handshake with the remote" in log,
          "the lost node was called once and the handshake failed", log)
    recs = nodial_records(nodial)
    check(recs == [(2, 999, 4, 0, phone_hash(qzsys.phone_of(4)), 3)],
          "NODIAL.QZ counts the third failure of the lost node", repr(recs))
    for name, node, _ in cases:
        check(not os.path.exists(inst[name].path("NODIAL.QZ")) or name == "Lost",
              "no undialable entry for a %s node" % name.lower())

    def unsent(i):
        return [m for _, m in i.netmail() if b"Crash mail" in m and not qzsys.msg_attr(m) & SENT]
    for name, _, _ in cases:
        check(len(unsent(inst[name])) == 1, "%s: the crash mail stays queued, unsent" % name)

    # Restarted, the task list is built again: the undialable node is held at once.
    before = len(log)
    p = lost.start(lines["Lost"])
    check(qzsys.wait_until(lambda: re.search(r"2:999/4(\.0)? failed too often: held",
                                             lost.log()[before:]),
                           "the undialable hold", 30, [p]),
          "after a restart the undialable node is held without a call", lost.log()[before:])
    rig.stop(p)
    check("Calling Node D" not in lost.log()[before:], "the undialable node was not dialled",
          lost.log()[before:])
    check(len(unsent(lost)) == 1, "the crash mail is still queued")


if __name__ == "__main__":
    main()
