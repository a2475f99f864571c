#!/usr/bin/env python3
"""The mailer leaves the terminal as it found it: what the shell showed before
stays, the banner follows it, and after Alt-X the shell goes on right below
the banner, not rows further down.

usage: exit_terminal_tmux.py QZOS2 QZCFG VMODEM TSRON.LNG"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rigs"))
import tmux_rig  # noqa: E402
from common import Run  # noqa: E402
from vmodem_rig import start_vmodem  # noqa: E402

QZOS2, QZCFG, VMODEM, LNG = sys.argv[1:5]
RIG = tmux_rig.Tmux("qzexit")
tmux, pane, wait_for = RIG.tmux, RIG.pane, RIG.wait_for

text_of = tmux_rig.texts_of(LNG)


def main():
    with Run("qzexit-") as run, RIG:
        work = run.T
        tmux_rig.mailer_config(QZCFG, work, "event.A.answer=1")
        start_vmodem(VMODEM, {1: f"{work}/modem"}, os.path.join(work, "vmodem.log"), run=run,
                     stderr=None)

        RIG.start(f"printf 'shell line 1\\nshell line 2\\n'; env -u TASK {QZOS2}; "
                  "echo after the mailer rc=$?", env=tmux_rig.mailer_env(work))
        wait_for(lambda t: text_of("WAITING") in t, "the waiting screen")
        tmux("send-keys", "-t", "qz", "M-x")
        shown = wait_for(lambda t: "after the mailer rc=" in t, "the shell after the exit")
        rows = [r.rstrip() for r in shown.splitlines()]
        print("\n".join(rows))
        assert rows[0] == "shell line 1" and rows[1] == "shell line 2", rows[:3]
        assert rows[2].startswith("Tessaron/2+ 1.04; "), rows[:4]
        after = next(i for i, r in enumerate(rows) if r.startswith("after the mailer rc="))
        assert rows[after] == "after the mailer rc=0", rows[after]
        # Right below what the mailer printed on the console: no blank rows between.
        assert all(rows[i] for i in range(after)), rows[:after + 1]
    print("the terminal after the mailer: earlier lines kept, the shell right below the banner")


if __name__ == "__main__":
    main()
