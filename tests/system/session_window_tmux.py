#!/usr/bin/env python3
"""The demo's two calls in tmux at one terminal size, the screen watched all the
way: 2:999/2 calls in, then the operator polls 2:999/3. The main screen's log
window lies under the session windows and keeps writing; none of it may show in
them. Whenever the transfer window is up, its frame, its "Remote", "Local" and
"Messages" dividers stay whole and its chat rows free of the log's lines;
whenever the handshake window ("Mail session") is up, every row of its frame
that shows stays whole; and the EMSI lines that the remote sends show in it.

A row counts as broken only when two captures in a row show it broken the same
way: a drawing caught on its way to the terminal is not a fault.

  session_window_tmux.py BIN_DIR WIDTHxHEIGHT"""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "rigs"))
import qzsys  # noqa: E402
from qzsys import check, wait_until  # noqa: E402
from common import Run  # noqa: E402
from tmux_rig import Tmux, rows_of  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
WIDTH, HEIGHT = (int(n) for n in sys.argv[2].split("x"))
RIG = Tmux("qzsessw")
TIMEOUT = 120  # s: a whole paced session with room to spare

# The handshake window: its frame's columns and rows, as the session opens it.
HS_LEFT, HS_RIGHT, HS_TOP, HS_BOTTOM, HS_DIVIDER = 5, 76, 3, 19, 14


def transfer_faults(rows):
    """What is broken in the transfer window, when it is up."""
    h = (HEIGHT - 17) // 2
    if not (rows[0].startswith("╔═") and rows[0].endswith("╗") and "Zmodem" in rows[0]):
        return []
    faults = []
    dividers = {9: "Remote", h + 10: "Local", 2 * h + 11: "Messages"}
    for r, label in dividers.items():
        if not re.fullmatch(r"╟─ %s ─+╢" % label, rows[r]):
            faults.append("divider %d: %r" % (r, rows[r]))
    for r in range(1, HEIGHT - 2):
        if r in dividers:
            continue
        if not (rows[r].startswith("║") and rows[r].endswith("║")):
            faults.append("frame row %d: %r" % (r, rows[r]))
        if 10 <= r < 2 * h + 11 and re.search(r"\d\d:\d\d", rows[r]):
            faults.append("chat row %d: %r" % (r, rows[r]))
    return faults


def handshake_faults(rows):
    """Rows of the handshake window that show one end of its frame but not the row whole."""
    faults = []
    for r in range(HS_TOP, HS_BOTTOM + 1):
        part = rows[r][HS_LEFT:HS_RIGHT + 1]
        if r == HS_TOP:
            ends, whole = "╔╗", r"╔═+╡ Mail session ╞═+╗"
        elif r == HS_BOTTOM:
            ends, whole = "╚╝", r"╚═+╡ .* ╞═+╝"
        elif r == HS_DIVIDER:
            ends, whole = "╟╢", r"╟─{70}╢"
        else:
            ends, whole = "║║", r"║.{70}║"
        if (part[:1] == ends[0] or part[-1:] == ends[1]) and not re.fullmatch(whole, part):
            faults.append("handshake row %d: %r" % (r, part))
    return faults


def emsi_shown(rows):
    """An EMSI sequence from the remote in the handshake window's upper pane."""
    return (rows[HS_TOP][HS_LEFT:HS_RIGHT + 1].startswith("╔") and
            any("EMSI_" in rows[r][HS_LEFT + 1:HS_RIGHT] for r in range(HS_TOP + 1, HS_DIVIDER)))


class Watch:
    """Captures of the pane, each checked; a fault stands when the next capture
    shows it too."""

    def __init__(self):
        self.faults = []
        self.last = set()
        self.seen_transfer = self.seen_emsi = False
        self.shot = ""

    def look(self):
        self.shot = RIG.pane()
        rows = rows_of(self.shot, HEIGHT)
        rows = [row.ljust(WIDTH) if len(row) < WIDTH else row for row in rows]
        now = set(transfer_faults([row.rstrip() for row in rows]) + handshake_faults(rows))
        standing = now & self.last
        if standing and not self.faults:
            self.faults = sorted(standing) + [self.shot]
        self.last = now
        self.seen_transfer |= "Zmodem" in rows[0]
        self.seen_emsi |= emsi_shown(rows)

    def until(self, pred, timeout):
        """Looks until pred() holds, at most timeout seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.look()
            if pred():
                return True
            time.sleep(0.05)
        return pred()


def main():
    run = Run("qzsessw_")
    work = run.T
    demo = os.path.join(work, "demo")
    rc_file = os.path.join(work, "rc")
    try:
        RIG.start("env -u QZ -u TASK python3 %s/scripts/demo.py %s %s" % (ROOT, BIN, demo),
                  width=WIDTH, height=HEIGHT, rc_file=rc_file)
        q_log = os.path.join(demo, "qz", "qz.log")

        def log():
            return open(q_log, errors="replace").read() if os.path.exists(q_log) else ""

        def settled(marker):
            text = log()
            at = text.rfind(marker)
            return at >= 0 and "Waiting for calls" in text[at:]

        watch = Watch()
        check(watch.until(lambda: settled("Call from 2:999/2 lasted"), 60 + TIMEOUT),
              "2:999/2 called in and the session ended", log())
        check(watch.seen_transfer, "the transfer window showed during the incoming call")
        check(not watch.faults, "the session windows stayed whole through the incoming call",
              *watch.faults)

        check(watch.until(lambda: "Activity" in watch.shot, 10), "the waiting screen", watch.shot)
        RIG.keys("M-f")
        check(watch.until(lambda: "Forced poll" in watch.shot, 10), "Alt-F opens the poll dialog",
              watch.shot)
        RIG.keys("2:999/3", "Enter")
        check(watch.until(lambda: settled("Call to 2:999/3 lasted"), TIMEOUT),
              "the mailer called 2:999/3 and the session ended", log())
        check(not watch.faults, "the session windows stayed whole through the outgoing call",
              *watch.faults)
        check(watch.seen_emsi, "the remote's EMSI lines showed in the handshake window")

        RIG.keys("M-x")
        check(wait_until(lambda: os.path.exists(rc_file), "the exit", 30), "Alt-X ends the demo",
              RIG.pane())
        print("PASS")
    finally:
        RIG.kill()
        qzsys.wait_until(lambda: not os.path.exists(os.path.join(demo, "modem")), "vmodem", 10)
        run.cleanup()


if __name__ == "__main__":
    main()
