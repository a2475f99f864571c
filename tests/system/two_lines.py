#!/usr/bin/env python3
"""Two lines of one installation, end to end.

  two_lines.py BIN_DIR

Installation A (2:999/1) runs as TASK=1 and TASK=2 with TOTALTASK=1,2, one
configuration, netmail and outbound folders shared, each line on its own line of
the virtual modem. Both see the same work: crash netmail and a file for B (2:999/2,
a second installation that answers) and crash netmail for C (2:999/3, busy). Line 1
calls B first; the session is slowed by the modem's pace so that line 2's scheduler
meets it. The in-session marker keeps line 2 away from B: exactly one line calls
B, B gets everything once, and line 2 goes on to call C.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qzsys  # noqa: E402
from qzsys import check, read, files_in  # noqa: E402

BIN = sys.argv[1]
# Without TOTALTASK no rescan signal reaches line 2: its task list stays stale after
# line 1's session and it may call B again, but nothing may go twice.
NO_TOTALTASK = "--no-totaltask" in sys.argv
PVT, CRASH, SENT, FILE, KILL, LOCAL = 0x0001, 0x0002, 0x0008, 0x0010, 0x0080, 0x0100
LINE2 = "15550011"
EVENT = ("event.A.answer=1\nevent.A.act_echomail=1\nevent.A.act_netmail=1\n"
         "event.A.act_files=1\nevent.A.call_delay=1\n")


def stamp(log, text):
    """The time of the first log line with text, as HH:MM:SS."""
    for line in log.splitlines():
        if text in line:
            return line.split()[1]
    return "99"


def main():
    qzsys.drive(BIN, "qz_sysc_", run)


def run(rig):
    nodes = [(1, "Node_A"), (2, "Node_B"), (3, "Node_C")]
    lines = "".join("line%d.modem.port=%d\n" % (n, n) +
                    "".join("line%d.%s\n" % (n, e) for e in EVENT.split()) for n in (1, 2))
    a = qzsys.Install(rig, "A", "2:999/1", "password=2:999/2,SECRET\n"
                      "log_file=%s/qz$TASK$.log\n" % os.path.join(rig.T, "A") + lines)
    b = qzsys.Install(rig, "B", "2:999/2", "password=2:999/1,SECRET\n")
    a.nodelist(nodes)
    b.nodelist(nodes)
    a.route("SEND-TO 2:999/2 2:999/3\n")

    big = a.path("big.bin")
    big_bytes = qzsys.random_bytes(450000, 17)
    with open(big, "wb") as f:
        f.write(big_bytes)
    # Stored first, C's task comes after B's in the list.
    a.message("2:999/3", "Sysop C", "Crash for C", PVT | CRASH | LOCAL, "Crash mail for C\r")
    for i in range(3):
        a.message("2:999/2", "Sysop B", "Crash %d" % i, PVT | CRASH | KILL | LOCAL,
                  "Crash mail %d for B\r" % i)
    a.message("2:999/2", "Sysop B", big, PVT | CRASH | FILE | LOCAL)

    line1, line2 = rig.line(qzsys.number_of(1)), rig.line(LINE2)
    line_b = rig.line(qzsys.number_of(2))
    # At 115200 bps paced, the file keeps the session busy for about 40 seconds:
    # line 2's first turn (about 7 s after its start) finds B in session, its next
    # turn (the wandering delay adds at most 19 s) calls C, both during the session.
    rig.vmodem(dial=["%s busy" % qzsys.number_of(3)], args=["--pace", "--rate", "115200"])
    pb = b.start(line_b)
    check(qzsys.wait_until(lambda: "Waiting for calls" in b.log(), "B waits", 20, [pb]),
          "B waits for calls", b.log())
    env = {} if NO_TOTALTASK else {"TOTALTASK": "1,2"}
    p1 = a.start(line1, task=1, extra_env=env)
    check(qzsys.wait_until(lambda: "Sending " in a.log(1), "line 1's session", 40, [p1, pb]),
          "line 1 called B and is sending", a.log(1), a.log(2), rig.vmodem_log())
    check(a.log(1).index("Calling Node B") == a.log(1).index("Calling "),
          "line 1's first call went to B", a.log(1))
    p2 = a.start(line2, task=2, extra_env=env)
    check(qzsys.wait_until(lambda: "Calling Node C" in a.log(2), "line 2 moves on", 60,
                           [p1, p2, pb]),
          "line 2's scheduler went on to C", a.log(2), a.log(1))
    check(qzsys.wait_until(lambda: a.settled_after("Call to 2:999/2", 1) and
                           b.settled_after("Call from 2:999/1"), "the session's end", 60,
                           [p1, p2, pb]), "line 1's session with B ended", a.log(1), b.log())
    # Line 2 goes on for a while after line 1's session: it must not call B again.
    if NO_TOTALTASK:
        qzsys.wait_until(lambda: a.settled_after("Call to 2:999/2", 2), "line 2's stale call",
                         90, [p1, p2, pb])
    else:
        qzsys.wait_until(lambda: a.log(2).count("Calling Node C") >= 2, "line 2's next turn", 60,
                         [p1, p2, pb])
    for p in (p1, p2, pb):
        rig.stop(p)
    log1, log2, blog = a.log(1), a.log(2), b.log()

    check(stamp(log2, "Calling Node C") < stamp(log1, "Call to 2:999/2 lasted"),
          "line 2 called C while line 1 was in session with B", log1, log2)
    got = [m for _, m in b.netmail() if b"Crash mail" in m and b"for B" in m]
    received = [n for n in files_in(b.path("sec")) if not n.upper().endswith(".PKT")]
    if NO_TOTALTASK:
        print("line 2 called B %d time(s) after line 1" % log2.count("Calling Node B"))
        check(len(got) == 3, "each crash message reached B once", repr(files_in(b.path("net"))))
        check(received == ["BIG.BIN"], "B holds the file once", repr(received))
        # A stale list still names the attach message that line 1 marked sent.
        check(blog.count("(file attached)") == 1, "the file-attach message reached B once", blog)
        check("big.bin (" not in log2, "line 2 did not offer the sent file again", log2)
        return
    check(log1.count("Calling Node B") + log2.count("Calling Node B") == 1,
          "exactly one line called B", log1, log2)
    check(blog.count("Call from 2:999/1 lasted") == 1, "B was called once", blog)
    check(len(got) == 3, "each crash message reached B once", repr(files_in(b.path("net"))))
    check(received == ["BIG.BIN"] and read(b.path("sec", "BIG.BIN")) == big_bytes,
          "the file reached B once and whole", repr(received))
    hist = read(b.path("INBOUND.HIS")) if os.path.exists(b.path("INBOUND.HIS")) else b""
    check(len(hist) == 2 * 102, "B's inbound history holds one session", str(len(hist)))
    check(not any(l.split()[-1] == "15550002" and "[%s]" % LINE2 in l
                  for l in rig.vmodem_log().splitlines() if " dial " in l),
          "line 2 never dialled B", rig.vmodem_log())


if __name__ == "__main__":
    main()
