#!/usr/bin/env python3
"""Whole mail sessions with ifcico through the virtual modem.

  session_ifcico.py BIN_DIR

1. ifcico (2:999/1) calls the mailer (2:999/2), which answers from its main cycle.
   ifcico sends a netmail packet, a file and a file request; we send a netmail
   message, a file attach and the requested files, with Zmodem both ways. The
   request asks for a listed file, a magic name, a missing file and a name that
   climbs out of the request directory: the first two arrive, the others come back
   in our failure reply, and nothing outside the directory leaves.
2. We (2:999/1) call ifcico (2:999/2) for a task with a netmail message and a file:
   both go out, ifcico's packet and file come in.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "rigs"))
import ifcico_rig  # noqa: E402
from common import check, files_in, read, stop  # noqa: E402
from ifcico_rig import IFCICO, IfcicoRun  # noqa: E402

BIN = sys.argv[1]

RUN = IfcicoRun(BIN, "qz_sess_")
T = RUN.T
# ifcico locks a line by its base name in /var/lock: names of this run only.
LINES = {n: RUN.line(n) for n in ("15550001", "15550002", "15550006")}
ifcico_log, remove_locks = RUN.ifcico_log, RUN.release


def our_config(name, address, password_for, extra=""):
    return RUN.our_config(name, address, "event.A.answer=1\npassword=%s,SECRET\n" % password_for
                          + extra, dirs=("flags", "in", "sec", "net", "pkt", "nl", "pub"))


def our_log(d):
    return RUN.our_log(d)


def netmail_tool(d, *args):
    cmd = [os.path.join(BIN, "qznetmail"), "-main", open(os.path.join(d, ".main")).read(),
           "-netmail", d + "/net/", "-inbound", d + "/in/", "-secure", d + "/sec/",
           "-packets", d + "/pkt/"] + list(args)
    r = subprocess.run(cmd, capture_output=True, timeout=30)
    check(r.returncode == 0, "qznetmail " + " ".join(args[:1]), r.stderr.decode())
    return r.stdout.decode().strip()


def store_message(d, orig, dest, to, subject, attr, text):
    body = os.path.join(T, "body.txt")
    with open(body, "w") as f:
        f.write(text)
    return netmail_tool(d, "write", orig, dest, "Test Sysop", to, subject, attr, body)


def start_vmodem(extra_dial):
    return RUN.vmodem(dial=extra_dial)


def ifcico_calls_us():
    a_conf = RUN.ifcico_node("A", "2:999/1", "2:999/2", LINES["15550001"])
    a = os.path.join(T, "ifc", "A")

    # Ours: a netmail message and a file attach for 2:999/1, and files to request.
    ours = os.path.join(T, "M")
    os.makedirs(ours, exist_ok=True)
    with open(os.path.join(ours, "dirs.ctl"), "w") as f:
        f.write("; request directories\r\n%s/pub/\r\n" % ours)
    with open(os.path.join(ours, "magic.ctl"), "w") as f:
        f.write("NEWS %s/secret/news.txt\r\n" % ours)
    os.makedirs(os.path.join(ours, "secret"), exist_ok=True)
    with open(os.path.join(ours, "secret", "news.txt"), "w") as f:
        f.write("News of the day\r\n")
    with open(os.path.join(ours, "secret", "private.txt"), "w") as f:
        f.write("not for callers\r\n")
    our_config("M", "2:999/2", "2:999/1",
               f"request_file.0={ours}/dirs.ctl\nrequest_file.2={ours}/magic.ctl\n")
    with open(os.path.join(ours, ".main"), "w") as f:
        f.write("2:999/2")
    with open(os.path.join(ours, "ROUTE.QZ"), "w") as f:
        f.write("SEND-TO 2:999/1\r\n")
    files = ifcico_rig.random_bytes(300000, 5)
    with open(os.path.join(ours, "pub", "FILES.TXT"), "wb") as f:
        f.write(b"Our file list\r\n" * 40)
    attach = os.path.join(ours, "attach.bin")
    with open(attach, "wb") as f:
        f.write(files)
    store_message(ours, "2:999/2", "2:999/1", "Sysop A", "Greetings", "0x0181",
                  "Hello from Tessaron\r")
    store_message(ours, "2:999/2", "2:999/1", "Sysop A", attach, "0x0191", "")

    # ifcico's outbound: a packet, a file to send and delete, a request file.
    theirs = ifcico_rig.random_bytes(98175, 9)
    their_file = os.path.join(a, "hello.bin")
    with open(their_file, "wb") as f:
        f.write(theirs)
    RUN.ifcico_outbound("A", 2, packet=ifcico_rig.packet(
        (2, 999, 1), (2, 999, 2), "SECRET",
        [("Sysop A", "Test Sysop", "Hi", "Hello from ifcico\r")]), flo=["^" + their_file], req="files.txt\r\nNEWS\r\nNOPE.ZIP\r\n..\r\nprivate.txt\r\n")

    vm = start_vmodem([])
    mailer = RUN.start_ours("qzos2", ours, LINES["15550002"], quiet=True)
    time.sleep(0)  # the mailer starts while ifcico initialises its modem
    ifc = RUN.ifcico(a_conf, "f2.n999.z2", line=LINES["15550001"])
    try:
        rc = ifc.wait(180)
    except subprocess.TimeoutExpired:
        rc = None
    end = time.monotonic() + 60
    while time.monotonic() < end and "Call from 2:999/1" not in our_log(ours):
        if mailer.poll() is not None:
            break
        time.sleep(0.2)
    # The mailer unpacks after the hang-up; let it finish the session's booking.
    end = time.monotonic() + 30
    while time.monotonic() < end and any(n.endswith(".PKT") or n.endswith(".pkt")
                                         for n in files_in(os.path.join(ours, "sec"))):
        time.sleep(0.2)
    time.sleep(1)
    stop(mailer, 30)
    stop(vm, 30)
    remove_locks()
    log = our_log(ours)
    alog = ifcico_log("A")
    check(rc == 0, "ifcico's call succeeded (%s)" % rc, alog, log)
    check("Call from 2:999/1" in log and "Password-protected session" in log,
          "our log books the protected session", log)
    check("SECRET" not in log, "no password in our log", log)

    # What we received: the file, and the packet unpacked into a message.
    sec = os.path.join(ours, "sec")
    check(os.path.exists(os.path.join(sec, "HELLO.BIN")) and
          read(os.path.join(sec, "HELLO.BIN")) == theirs,
          "ifcico's file arrived whole in the secure inbound", repr(files_in(sec)), log)
    check(not os.path.exists(their_file), "ifcico deleted its ^ file after sending it", alog)
    unpacked = [n for n in files_in(os.path.join(ours, "net"))
                if b"Hello from ifcico" in read(os.path.join(ours, "net", n))]
    check(len(unpacked) == 1, "ifcico's netmail was unpacked into our netmail folder",
          repr(files_in(os.path.join(ours, "net"))), log)
    check(not [n for n in files_in(os.path.join(ours, "pkt")) if n.upper().startswith("FILEINFO")],
          "the received-files list was read and deleted", repr(files_in(os.path.join(ours, "pkt"))))

    # The request: logged, served from the directory and the magic name.
    check("% File request: files.txt" in log and "% File request: NEWS" in log,
          "the requested names are logged", log)
    check("Requested name is not a plain file name: .." in log,
          "a name that leaves the directory is refused", log)

    # What ifcico received.
    prot = os.path.join(a, "in.prot")
    got = files_in(prot)
    check(any(n.lower() == "files.txt" for n in got) and
          read(os.path.join(prot, [n for n in got if n.lower() == "files.txt"][0])) ==
          b"Our file list\r\n" * 40, "the requested file arrived at ifcico", repr(got), alog)
    check(any(n.lower() == "news.txt" for n in got), "the magic name was served", repr(got), alog)
    check(not any(n.lower() == "private.txt" for n in got),
          "nothing outside the request directory went out", repr(got))
    check(any(n.lower() == "attach.bin" and read(os.path.join(prot, n)) == files for n in got),
          "our file attach arrived whole", repr(got), alog)
    pkts = [read(os.path.join(prot, n)) for n in got if n.lower().endswith(".pkt")]
    check(any(b"Hello from Tessaron" in p for p in pkts), "our netmail arrived in a packet",
          repr(got), alog)
    reply = b"".join(pkts)
    check(b"Your file request has not been succesfully completed" in reply and
          b"NOPE.ZIP" in reply and b"File not found" in reply,
          "our failure reply lists the missing file", repr(reply[-600:]))

    # Our messages are booked: sent with kill-sent means gone.
    # Our sent messages with kill-sent are gone; the one left is ifcico's.
    net = [read(os.path.join(ours, "net", n)) for n in files_in(os.path.join(ours, "net"))]
    check(len(net) == 1 and b"Hello from ifcico" in net[0], "our sent messages with kill-sent are gone",
          repr(files_in(os.path.join(ours, "net"))), log)
    check(os.path.exists(attach), "the attached file itself stays", log)


def we_call_ifcico():
    b_conf = RUN.ifcico_node("B", "2:999/2", "2:999/1", "/dev/null")
    b = os.path.join(T, "ifc", "B")
    theirs = ifcico_rig.random_bytes(50000, 3)
    their_file = os.path.join(b, "fromb.bin")
    with open(their_file, "wb") as f:
        f.write(theirs)
    RUN.ifcico_outbound("B", 1, flo=[their_file], packet=ifcico_rig.packet(
        (2, 999, 2), (2, 999, 1), "SECRET",
        [("Sysop B", "Test Sysop", "Hi", "Hello from ifcico B\r")]))

    ours = os.path.join(T, "C")
    os.makedirs(ours, exist_ok=True)
    our_config("C", "2:999/1", "2:999/2")
    with open(os.path.join(ours, ".main"), "w") as f:
        f.write("2:999/1")
    mine = ifcico_rig.random_bytes(70000, 11)
    attach = os.path.join(ours, "mine.bin")
    with open(attach, "wb") as f:
        f.write(mine)
    note = store_message(ours, "2:999/1", "2:999/2", "Sysop B", "Greetings", "0x0181",
                         "Hello from our call\r")

    vm = start_vmodem(["15550003 exec cwd=%s %s -I %s" % (T, IFCICO, b_conf)])
    env = dict(os.environ, QZ=ours, QZ_COM1=LINES["15550006"])
    env.pop("TASK", None)
    with open(os.path.join(ours, "QZNC.CTL"), "w") as f:
        f.write("Phone 2:999/2 15550003\r\n")
    r = subprocess.run([os.path.join(BIN, "qzanswer"), "task", "2:999/2",
                        os.path.basename(note)[:-4], attach],
                       env=env, capture_output=True, timeout=240)
    stop(vm, 30)
    remove_locks()
    log = our_log(ours) + r.stderr.decode(errors="replace")
    blog = ifcico_log("B")
    check(r.returncode == 5, "the placed call completed (%d)" % r.returncode, log, blog)
    prot = os.path.join(b, "in.prot")
    got = files_in(prot)
    check(any(n.lower() == "mine.bin" and read(os.path.join(prot, n)) == mine for n in got),
          "our file arrived at ifcico", repr(got), blog)
    check(any(n.lower().endswith(".pkt") and b"Hello from our call" in read(os.path.join(prot, n))
              for n in got), "our netmail arrived at ifcico", repr(got), blog)
    sec = os.path.join(ours, "sec")
    check(os.path.exists(os.path.join(sec, "FROMB.BIN")) and
          read(os.path.join(sec, "FROMB.BIN")) == theirs, "ifcico's file arrived",
          repr(files_in(sec)), log)
    net = [read(os.path.join(ours, "net", n)) for n in files_in(os.path.join(ours, "net"))]
    check(any(b"Hello from ifcico B" in m for m in net), "ifcico's netmail was unpacked", log)
    check(not any(b"Hello from our call" in m for m in net), "our kill-sent message is gone", log)
    check("Call to 2:999/2" in log, "our log books the call", log)


def main():
    try:
        ifcico_rig.ifcico_nodelist(T, [(1, "Node_A"), (2, "Node_B")])
        ifcico_calls_us()
        we_call_ifcico()
        print("PASS")
    finally:
        RUN.cleanup()


if __name__ == "__main__":
    main()
