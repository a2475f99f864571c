#!/usr/bin/env python3
"""A sysop's day between two installations of the mailer on the virtual modem.

  two_installations.py BIN_DIR

A is 2:999/1, B is 2:999/2; each has its own directory, a nodelist compiled by qznc
that lists both with their line numbers, and the same session password.
1. A has crash netmail, a file attach and a file request for B, stored as the
   operator's dialogs store them. B has netmail, a file attach and an echomail
   bundle for A, all on hold. A's scheduler calls B by itself: a protected EMSI
   session with Zmodem both ways. Afterwards both sides show the session in their
   messages' attributes, history files, daily statistics, last-session records and
   hooks; the bundle and the files arrive whole.
2. B polls A through an event with a POLL line in ROUTE.QZ, and nothing of the
   first session goes twice.
3. B runs again with a netmail errorlevel and leaves with it after A's next call.
"""
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qzsys  # noqa: E402
from qzsys import check, read, files_in  # noqa: E402

BIN = sys.argv[1]
SESSION_S = 60  # bound of one whole session with its booking

# Message attributes as the mailer's dialogs and a tosser store them.
PVT, CRASH, SENT, FILE, KILL, LOCAL, HOLD, FREQ, DIR = (
    0x0001, 0x0002, 0x0008, 0x0010, 0x0080, 0x0100, 0x0200, 0x0800, 0x10000)


# System names longer than the 50 characters the remote's record keeps.
LONG_NAME = "Station %s of the loopback network, the test's very own node"


def minute_now():
    t = time.localtime()
    return t.tm_hour * 60 + t.tm_min


def history(path):
    """(zone, net, node, point, bytes received, bytes sent) of each session record."""
    if not os.path.exists(path):
        return []
    data = read(path)
    out = []
    for i in range(1, len(data) // 102):
        r = data[i * 102:(i + 1) * 102]
        z, n, f, p = struct.unpack_from("<4H", r, 12)
        rx, tx = struct.unpack_from("<II", r, 92)
        out.append((z, n, f, p, rx, tx))
    return out


def last_session(path):
    if not os.path.exists(path):
        return None
    data = read(path)
    text = lambda a, n: data[a:a + n].split(b"\0")[0].decode("latin-1")  # noqa: E731
    return {"system": text(0, 54), "sysop": text(54, 54), "address": text(162, 35),
            "time": struct.unpack_from("<I", data, 197)[0]}


def today(path):
    if not os.path.exists(path):
        return None
    return struct.unpack_from("<HHH", read(path), 0)


def found(d, name):
    for n in files_in(d):
        if n.lower() == name.lower():
            return os.path.join(d, n)
    return None


def main():
    qzsys.drive(BIN, "qz_sys2_", run)


def run(rig):
    nodes = [(1, "Node_A"), (2, "Node_B")]
    a = qzsys.Install(rig, "A", "2:999/1", "password=2:999/2,SECRET\n", system_name=LONG_NAME % "A")
    b_pub = os.path.join(rig.T, "B", "pub")
    os.makedirs(b_pub, exist_ok=True)
    with open(os.path.join(rig.T, "dirs.ctl"), "w") as f:
        f.write("; request directories\r\n%s/\r\n" % b_pub)
    b = qzsys.Install(rig, "B", "2:999/2",
                      "password=2:999/1,SECRET\nrequest_file.0=%s/dirs.ctl\n" % rig.T,
                      system_name=LONG_NAME % "B")
    a.nodelist(nodes)
    b.nodelist(nodes)
    a.route("SEND-TO 2:999/2\n")
    b.route("SEND-TO 2:999/1\n")

    # A's work for B: crash netmail (kill/sent), a file attach (kept, marked sent), a
    # request, each as the write, send and request dialogs store them.
    a_file = a.path("report.bin")
    a_bytes = qzsys.random_bytes(120000, 7)
    with open(a_file, "wb") as f:
        f.write(a_bytes)
    a.message("2:999/2", "Sysop B", "Crash greetings", PVT | CRASH | KILL | LOCAL,
              "Crash mail from A\r")
    attach_a = a.message("2:999/2", "Sysop B", a_file, PVT | FILE | LOCAL | DIR)
    # A file whose path has a blank; the send dialog quotes such a name.
    blank_file = a.path("my notes.txt")
    blank_bytes = b"Notes with a blank in the name\r\n" * 100
    with open(blank_file, "wb") as f:
        f.write(blank_bytes)
    a.message("2:999/2", "Sysop B", '"%s"' % blank_file, PVT | FILE | KILL | LOCAL | DIR)
    a.message("2:999/2", "Sysop B", "FILES.LST", PVT | FREQ | KILL | LOCAL | DIR)
    requested = b"Files of B\r\n" * 300
    with open(os.path.join(b_pub, "FILES.LST"), "wb") as f:
        f.write(requested)

    # B's work for A, all on hold: netmail (kept, marked sent), an attach
    # (kill/sent) and an echomail bundle as a tosser leaves it.
    b_file = b.path("minutes.bin")
    b_bytes = qzsys.random_bytes(80000, 3)
    with open(b_file, "wb") as f:
        f.write(b_bytes)
    bundle = b.path("out", "00000001.MO0")
    os.makedirs(os.path.dirname(bundle), exist_ok=True)
    bundle_bytes = b"PK\3\4" + qzsys.random_bytes(40000, 11)
    with open(bundle, "wb") as f:
        f.write(bundle_bytes)
    held_b = b.message("2:999/1", "Sysop A", "Held greetings", PVT | HOLD | LOCAL,
                       "Held mail from B\r")
    b.message("2:999/1", "Sysop A", b_file, PVT | FILE | HOLD | KILL | LOCAL)
    echo_b = b.message("2:999/1", "Sysop A", bundle, FILE | HOLD | LOCAL)

    marks = {(s.name, h): s.hook(h) for s in (a, b) for h in ("ECHOM", "NETM", "ECHONE", "RCVFIL")}

    line_a, line_b = rig.line(qzsys.number_of(1)), rig.line(qzsys.number_of(2))
    rig.vmodem()
    pb = b.start(line_b)
    check(qzsys.wait_until(lambda: "Waiting for calls" in b.log(), "B waits", 20, [pb]),
          "B waits for calls", b.log())
    pa = a.start(line_a)

    # A's scheduler places the call; both book the end of the session.
    check(qzsys.wait_until(lambda: "Call to 2:999/2 lasted" in a.log(), "A's call", SESSION_S,
                           [pa, pb]), "A's scheduler called B and the session ended",
          a.log(), b.log(), rig.vmodem_log())
    check(qzsys.wait_until(lambda: "Call from 2:999/1 lasted" in b.log(), "B's end", 20, [pb]),
          "B booked the call from A", b.log())
    # The bookings after the hang-up: unpacking, hooks, statistics.
    qzsys.wait_until(lambda: a.settled_after("Call to 2:999/2 lasted") and
                     b.settled_after("Call from 2:999/1 lasted"), "bookings", 20, [pa, pb])
    qzsys.wait_until(lambda: os.path.exists(marks[("B", "NETM")]) and
                     os.path.exists(marks[("A", "RCVFIL")]), "hooks", 10, [pa, pb])
    rig.stop(pa)
    rig.stop(pb)
    alog, blog = a.log(), b.log()
    print("---- A\n" + qzsys.plain_log(alog) + "---- B\n" + qzsys.plain_log(blog)) \
        if os.environ.get("QZ_VERBOSE") else None

    check("Calling " in alog and alog.count("Call to 2:999/2 lasted") == 1,
          "A placed exactly one call", alog)
    check("Password-protected session" in alog and "Password-protected session" in blog,
          "the session is password-protected on both sides", alog, blog)
    check("SECRET" not in alog + blog, "no password in either log")
    # ZedZap: data sub-packets above Zmodem's 1024 bytes, both ways. A sub-packet
    # ends with ZDLE and one of h, i, j, k, which escaped data never holds.
    for who, number in (("A", qzsys.number_of(1)), ("B", qzsys.number_of(2))):
        sent = rig.trace(number, "in")
        ends = len(re.findall(rb"\x18[hijk]", sent))
        check(b"{ZAP," in sent and ends and len(sent) / ends > 2048,
              "%s offered ZedZap and sent sub-packets above 1024 bytes (%d ends in %d bytes)"
              % (who, ends, len(sent)))

    # B: A's crash netmail unpacked, the request served, A's file in the secure inbound.
    got_b = [m for _, m in b.netmail() if b"Crash mail from A" in m]
    check(len(got_b) == 1, "B unpacked A's crash netmail into its netmail folder",
          repr(files_in(b.path("net"))), blog)
    p = found(b.path("sec"), "report.bin")
    check(p and read(p) == a_bytes, "A's file arrived whole at B", repr(files_in(b.path("sec"))))
    p = found(b.path("sec"), "my notes.txt") or found(b.path("sec"), "my_notes.txt")
    blank_ok = bool(p and read(p) == blank_bytes)
    check(blank_ok, "A's file with a blank in its path arrived whole",
          repr(files_in(b.path("sec"))), alog)
    check("File request: FILES.LST" in blog or "File request: files.lst" in blog.lower(),
          "B logged A's request", blog)

    # A: B's held mail, B's file, the requested file and the bundle whole.
    got_a = [m for _, m in a.netmail() if b"Held mail from B" in m]
    check(len(got_a) == 1, "A unpacked B's held netmail", repr(files_in(a.path("net"))), alog)
    p = found(a.path("sec"), "minutes.bin")
    check(p and read(p) == b_bytes, "B's file arrived whole at A", repr(files_in(a.path("sec"))))
    p = found(a.path("sec"), "files.lst")
    check(p and read(p) == requested, "the requested file arrived whole at A",
          repr(files_in(a.path("sec"))))
    p = found(a.path("sec"), "00000001.MO0")
    check(p and read(p) == bundle_bytes, "the echomail bundle reached A's inbound whole",
          repr(files_in(a.path("sec"))))

    # Kill/sent: killed messages are gone, kept ones carry the sent bit.
    a_msgs = dict(a.netmail())
    check(not any(b"Crash mail from A" in m for m in a_msgs.values()),
          "A's kill-sent crash message is gone", repr(list(a_msgs)))
    check(not any(b"FILES.LST" in m[:200] for m in a_msgs.values()),
          "A's kill-sent request message is gone", repr(list(a_msgs)))
    name = os.path.basename(attach_a)
    check(name in a_msgs and qzsys.msg_attr(a_msgs[name]) & SENT,
          "A's kept file-attach message carries the sent bit", repr(list(a_msgs)))
    check(os.path.exists(a_file), "the attached file itself stays at A")
    b_msgs = dict(b.netmail())
    for path, what in ((held_b, "held netmail"), (echo_b, "bundle attach")):
        name = os.path.basename(path)
        check(name in b_msgs and qzsys.msg_attr(b_msgs[name]) & SENT,
              "B's kept %s message carries the sent bit" % what, repr(list(b_msgs)))
    check(not any(b"minutes.bin" in m[:200] for m in b_msgs.values()),
          "B's kill-sent file-attach message is gone", repr(list(b_msgs)))

    # History, statistics, last sessions.
    out_a = qzsys_history(a, "OUTBOUND.HIS")
    in_b = qzsys_history(b, "INBOUND.HIS")
    check(len(out_a) == 1 and out_a[0][:4] == (2, 999, 2, 0) and out_a[0][4] > 0 and
          out_a[0][5] > 0, "A's outbound history holds the call to 2:999/2", repr(out_a))
    check(len(in_b) == 1 and in_b[0][:4] == (2, 999, 1, 0) and in_b[0][4] > 0 and
          in_b[0][5] > 0, "B's inbound history holds the call from 2:999/1", repr(in_b))
    t = today(found(b.dir, "TODAY.QZ") or "")
    check(t and t[2] == 1, "B's daily statistics count one mail session", repr(t))
    lo = last_session(found(a.dir, "LastOut.QZ") or "")
    check(lo and lo["system"] == (LONG_NAME % "B")[:50] and "999/2" in lo["address"] and
          lo["sysop"] == "Sysop B", "A's last outbound session is B", repr(lo))
    li = last_session(found(b.dir, "LASTIN.QZ") or "")
    check(li and li["system"] == (LONG_NAME % "A")[:50] and "999/1" in li["address"] and
          li["sysop"] == "Sysop A", "B's last inbound session is A", repr(li))

    # Hooks: B got netmail and a file; A got netmail, echomail and files.
    check(os.path.exists(marks[("B", "NETM")]) and "Netmail rcvd; executing" in blog,
          "B's netmail hook ran", blog)
    check(os.path.exists(marks[("B", "RCVFIL")]), "B's received-files hook ran", blog)
    check(not os.path.exists(marks[("B", "ECHOM")]) and not os.path.exists(marks[("B", "ECHONE")]),
          "B's echomail hooks did not run")
    check(os.path.exists(marks[("A", "RCVFIL")]), "A's received-files hook ran", alog)
    check(os.path.exists(marks[("A", "ECHONE")]) and "Echo & Netmail rcvd; executing" in alog,
          "A's echo-and-netmail hook ran after its own call", alog)

    # 2. B polls A through an event; a new bundle goes with the poll.
    minute = qzsys_minute()
    b.route("SEND-TO 2:999/1\nSCHEDULE B\nPOLL 2:999/1\n")
    for m in marks.values():
        if os.path.exists(m):
            os.remove(m)
    b.reconfigure("event.B.start=%d\nevent.B.end=%d\nevent.B.days=0x80\n"
                  "event.B.answer=1\nevent.B.act_echomail=1\nevent.B.act_netmail=1\n"
                  "event.B.act_files=1\n" % (max(0, minute - 1), min(1439, minute + 30)))
    a_before = {n: read(os.path.join(a.path("sec"), n)) for n in files_in(a.path("sec"))}
    b_net_before = len(b.netmail())
    pa = a.start(line_a)
    check(qzsys.wait_until(lambda: a.log().count("Waiting for calls") >= 3, "A waits", 20, [pa]),
          "A waits for calls again", a.log())
    pb = b.start(line_b)
    check(qzsys.wait_until(lambda: "Call to 2:999/1 lasted" in b.log(), "B's poll", SESSION_S,
                           [pa, pb]), "B's event polled A", b.log(), a.log(), rig.vmodem_log())
    check(qzsys.wait_until(lambda: a.log().count("Call from 2:999/2 lasted") == 1, "A's end", 20,
                           [pa]), "A booked B's poll", a.log())
    qzsys.wait_until(lambda: a.settled_after("Call from 2:999/2 lasted") and
                     b.settled_after("Call to 2:999/1 lasted"), "bookings", 20, [pa, pb])
    rig.stop(pa)
    rig.stop(pb)
    alog, blog = a.log(), b.log()
    after = {n: read(os.path.join(a.path("sec"), n)) for n in files_in(a.path("sec"))}
    check(sorted(after) == sorted(a_before), "nothing new reached A with the poll",
          repr(sorted(after)))
    check("Bytes sent 0, received 0" in blog.split("Calling Node A")[-1],
          "the poll moved no bytes either way", blog)
    check(all(after[n] == v for n, v in a_before.items()), "nothing at A was received again")
    check(len(b.netmail()) == b_net_before, "B's netmail folder got nothing new",
          repr(files_in(b.path("net"))))
    got_b = [m for _, m in b.netmail() if b"Crash mail from A" in m]
    check(len(got_b) == 1, "A's netmail reached B once", repr(files_in(b.path("net"))))
    out_b = qzsys_history(b, "OUTBOUND.HIS")
    check(len(out_b) == 1 and out_b[0][:4] == (2, 999, 1, 0),
          "B's outbound history holds the poll", repr(out_b))

    # 3. A second run with an errorlevel: B leaves with its netmail errorlevel once A's
    # crash mail is unpacked.
    b.reconfigure("netmail_errorlevel=77\n")
    b.route("SEND-TO 2:999/1\n")
    a.message("2:999/2", "Sysop B", "Second crash", PVT | CRASH | KILL | LOCAL,
              "Second crash mail from A\r")
    for m in marks.values():
        if os.path.exists(m):
            os.remove(m)
    a_before, b_before = len(a.log()), len(b.log())
    pb = b.start(line_b)
    check(qzsys.wait_until(lambda: "Waiting for calls" in b.log()[b_before:], "B waits", 20, [pb]),
          "B waits for calls again", b.log())
    pa = a.start(line_a)
    check(qzsys.wait_until(lambda: pb.poll() is not None, "B's exit", SESSION_S, [pa]),
          "B ended after the session", b.log(), a.log()[a_before:])
    check(pb.returncode == 77 and "Netmail received: leaving with errorlevel 77" in b.log(),
          "B left with its netmail errorlevel (%s)" % pb.returncode, b.log())
    check(any(b"Second crash mail from A" in m for _, m in b.netmail()),
          "the netmail was unpacked before the exit", repr(files_in(b.path("net"))))
    qzsys.wait_until(lambda: a.settled_after("Call to 2:999/2 lasted"), "A's booking", 20, [pa])
    rig.stop(pa)


def qzsys_history(inst, name):
    return history(found(inst.dir, name) or "")


def qzsys_minute():
    return minute_now()


if __name__ == "__main__":
    main()
