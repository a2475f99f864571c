#!/usr/bin/env python3
"""The README's demo in tmux: scripts/demo.py sets up the demo in a folder of its
own and runs the mailer at 80x25. Once the waiting screen is up, 2:999/2 (ifcico)
calls in: its netmail lands in the netmail folder, its file in the inbound, and
the activity window counts the call, and Alt-E (the netmail editor, qzed)
reads the netmail that came in. Then the operator polls 2:999/3 with Alt-F:
the mailer calls it (ifcico answering through the dial plan), our netmail for it
arrives there and its file comes back. Alt-X ends the demo with 0.

  demo_tmux.py BIN_DIR"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "rigs"))
import qzsys  # noqa: E402
from qzsys import check, read, files_in, wait_until  # noqa: E402
from common import Run  # noqa: E402
from tmux_rig import Tmux  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
RIG = Tmux("qzdemo")
TIMEOUT = 120  # s: a whole paced session with room to spare


def tmux(*args):
    return RIG.tmux(*args, check=False)


pane = RIG.pane


def activity(screen):
    """The first row of the activity window."""
    rows = screen.splitlines()
    return rows[20][44:77] if len(rows) > 20 else ""


def read_received_netmail():
    """Alt-E runs the netmail editor (qzed): the newest message, the netmail of
    2:999/2, is listed first and Enter shows it in the netmail reader; Esc twice
    leaves, and the mailer comes back to its waiting screen."""
    tmux("send-keys", "-t", "qz", "M-e")
    check(wait_until(lambda: re.search(r"Sysop B +2:999/2 +Hello from 2:999/2", pane()),
                     "the list of messages", 10),
          "Alt-E lists the netmail folder with the received netmail", pane())
    tmux("send-keys", "-t", "qz", "Enter")
    check(wait_until(lambda: re.search(r"From: Sysop B +2:999/2", pane()) and
                     "Subj: Hello from 2:999/2" in pane() and
                     "This netmail came in with the call of 2:999/2." in pane(),
                     "the reader", 10),
          "Enter shows the received netmail's header and text", pane())
    tmux("send-keys", "-t", "qz", "Escape")
    check(wait_until(lambda: "Subj:" not in pane() and "Hello from 2:999/2" in pane(),
                     "the list again", 10), "Esc goes back to the list", pane())
    tmux("send-keys", "-t", "qz", "Escape")
    check(wait_until(lambda: "Activity" in pane() and "Waiting for calls" in pane(),
                     "the waiting screen", 10),
          "Esc leaves the editor for the waiting screen", pane())


def main():
    run = Run("qzdemo_")
    work = run.T
    demo = os.path.join(work, "demo")
    rc_file = os.path.join(work, "rc")
    try:
        RIG.start("env -u QZ -u TASK python3 %s/scripts/demo.py %s %s" % (ROOT, BIN, demo),
                  rc_file=rc_file)
        q_log = os.path.join(demo, "qz", "qz.log")

        def log():
            return open(q_log, errors="replace").read() if os.path.exists(q_log) else ""

        def settled(marker):
            text = log()
            at = text.rfind(marker)
            return at >= 0 and "Waiting for calls" in text[at:]

        check(wait_until(lambda: "Waiting for calls" in pane(), "the waiting screen", 60),
              "the waiting screen is up", pane())
        before = activity(pane())
        check(wait_until(lambda: "Zmodem receive" in pane(), "the session window", TIMEOUT),
              "2:999/2 calls in: the transfer window shows", pane(), log())
        check(wait_until(lambda: settled("Call from 2:999/2 lasted"), "the end of the call",
                         TIMEOUT), "the incoming session ended", log())
        net = os.path.join(demo, "qz", "net")
        check(any(b"This netmail came in with the call of 2:999/2" in read(os.path.join(net, n))
                  for n in files_in(net)), "the netmail of 2:999/2 is in the netmail folder",
              repr(files_in(net)), log())
        sec = os.path.join(demo, "qz", "sec")
        got = os.path.join(sec, "NODELIST.ZIP")
        check(os.path.exists(got) and read(got) == qzsys.random_bytes(40000, 2),
              "its file arrived whole", repr(files_in(sec)))
        check(wait_until(lambda: activity(pane()) not in ("", before), "the counters", 10),
              "the activity counters changed: %r -> %r" % (before, activity(pane())), pane())

        read_received_netmail()

        check(not re.search(r"Calling .*2:999/3", log()), "nothing called 2:999/3 before the poll",
              log())
        # The netmail waiting for the poll, in the job editor and the reader.
        tmux("send-keys", "-t", "qz", "M-b")
        check(wait_until(lambda: re.search(r"2:999/3\.0 .* 1 +Hold", pane()), "the job", 10),
              "Alt-B lists the held job for 2:999/3 with its message", pane())
        tmux("send-keys", "-t", "qz", "Enter")
        check(wait_until(lambda: "Demo node C" in pane(), "the card", 10),
              "Enter shows the job's card", pane())
        tmux("send-keys", "-t", "qz", "Enter")
        check(wait_until(lambda: "Subj: Hello, demo node" in pane() and
                         "until you poll 2:999/3" in pane(), "the reader", 10),
              "Enter opens the message in the netmail reader", pane())
        for _ in range(3):
            tmux("send-keys", "-t", "qz", "Escape")
            wait_until(lambda: False, "a moment", 0.5)
        check(wait_until(lambda: "Activity" in pane(), "the waiting screen", 10),
              "Esc goes back to the waiting screen", pane())
        tmux("send-keys", "-t", "qz", "M-f")
        check(wait_until(lambda: "Forced poll" in pane(), "the poll dialog", 10),
              "Alt-F opens the poll dialog", pane())
        tmux("send-keys", "-t", "qz", "2:999/3", "Enter")
        check(wait_until(lambda: settled("Call to 2:999/3 lasted"), "the poll", TIMEOUT),
              "the mailer called 2:999/3 and the session ended", log())
        prot = os.path.join(demo, "ifc", "C", "in.prot")
        check(any(b"until you poll 2:999/3" in read(os.path.join(prot, n))
                  for n in files_in(prot) if n.lower().endswith(".pkt")),
              "our netmail reached the demo node", repr(files_in(prot)), log())
        check("Calling Demo node C, 2:999/3.0 1-555-0003" in log(), "the call is logged", log())
        got = os.path.join(sec, "REPLY.ZIP")
        check(os.path.exists(got) and read(got) == qzsys.random_bytes(30000, 3),
              "the demo node's file came back whole", repr(files_in(sec)))

        tmux("send-keys", "-t", "qz", "M-x")
        check(wait_until(lambda: os.path.exists(rc_file), "the exit", 30),
              "Alt-X ends the demo", pane())
        check(open(rc_file).read().strip() == "0", "with 0", open(rc_file).read())
        print("PASS")
    finally:
        RIG.kill()
        qzsys.wait_until(lambda: not os.path.exists(os.path.join(demo, "modem")), "vmodem", 10)
        run.cleanup()


if __name__ == "__main__":
    main()
