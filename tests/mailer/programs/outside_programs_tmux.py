#!/usr/bin/env python3
"""Outside programs on the terminal, end to end: qzos2 runs in a private tmux server
on line 1 of vmodem.
1. A human caller handed to the bulletin board: line 2 calls, presses Esc twice at
   the greeting, and the mailer runs DOBBS.CMD, which calls the operator's
   Exebbs.CMD (a shell script here). The script has the terminal, the full screen
   having been left for it: it writes there, reads what is typed there, talks to
   the caller through the port handle it was given, and ends on a Ctrl-C that the
   mailer never sees. The mailer logs its code, hangs up and draws its screen again.
2. The command shell (Alt-Z): the program runner's window text on the terminal, an
   interactive shell there, and after its exit the screen drawn again and the
   return logged.
Alt-X ends the mailer with 0.

usage: outside_programs_tmux.py QZOS2 QZCFG VMODEM TSRON.LNG"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rigs"))
import tmux_rig  # noqa: E402
from common import Run, file_text  # noqa: E402
from vmodem_rig import Line, start_vmodem  # noqa: E402

QZOS2, QZCFG, VMODEM, LNG = sys.argv[1:5]
RIG = tmux_rig.Tmux("qzprog")
tmux, pane, wait_for = RIG.tmux, RIG.pane, RIG.wait_for

text_of = tmux_rig.texts_of(LNG)


BOARD = r"""#!/bin/sh
# The operator's board: $1 rate, $2 port, $3 minutes, $4 the port's handle.
printf 'BBS ON THE TERMINAL %s\n' "$*"
printf 'Welcome to the board\r\n' >&$4
IFS= read -r typed
printf 'Sysop typed %s\r\n' "$typed" >&$4
echo "$typed" > "${0%/*}/typed"
IFS= read -r more
exit 4
"""


def main():
    with Run("qzprog-") as run, RIG:
        work = run.T
        tmux_rig.mailer_config(QZCFG, work, "log_mask=0xFFFF", "rings=1", "event.A.answer=1",
                               "human_callers=1")
        board = os.path.join(work, "Exebbs.CMD")
        with open(board, "w") as f:
            f.write(BOARD)
        os.chmod(board, 0o755)
        vm_log = os.path.join(work, "vmodem.log")
        start_vmodem(VMODEM, {1: f"{work}/modem", 2: f"{work}/caller"}, vm_log,
                     args=["--ring-ms", "500"], run=run, stderr=None)

        rc_file = os.path.join(work, "rc")
        RIG.start(f"env -u TASK {QZOS2}", env=tmux_rig.mailer_env(work), rc_file=rc_file)
        wait_for(lambda t: text_of("WAITING") in t, "the waiting screen")

        caller = Line(f"{work}/caller")
        caller.send(b"ATDT1\r")
        caller.until(b"CONNECT", "the connection")
        caller.until(b"Press ESC twice", "the greeting")
        caller.send(b"\x1b\x1b")
        caller.until(b"Welcome to the board\r\n", "the board's welcome")

        # The board has the plain terminal; the mailer's words for it are there too.
        shown = wait_for(lambda t: "BBS ON THE TERMINAL" in t, "the board on the terminal")
        assert "Loading BBS software......(/bin/sh " in shown, shown
        assert text_of("WND1TIT") not in shown, shown
        dobbs = file_text(os.path.join(work, "DOBBS.CMD"))
        # Rate of the connection, first port, minutes to no humans, the port's handle.
        m = re.fullmatch(re.escape(f"{work}/Exebbs.CMD") + r" (\d+) 1 1439 (\d+)", dobbs)
        assert m, dobbs
        assert f"BBS ON THE TERMINAL {m.group(1)} 1 1439 {m.group(2)}" in shown, shown

        # The sysop types a line for the board, then Ctrl-C ends it: the signal
        # goes to the board's processes, not to the mailer.
        tmux("send-keys", "-t", "qz", "hello board", "Enter")
        caller.until(b"Sysop typed hello board\r\n", "the typed line on the line")
        wait_for(lambda t: t == "hello board\n", "the typed line",
                 lambda: file_text(os.path.join(work, "typed")))
        tmux("send-keys", "-t", "qz", "C-c")

        # Back: the code logged, the line hung up, the waiting screen drawn again.
        log = wait_for(lambda t: "Return code=130" in t, "the return code",
                       lambda: file_text(os.path.join(work, "qz.log")))
        assert re.search(r"^\+ \d\d:\d\d:\d\d  Spawn: /bin/sh " + re.escape(work) + "/DOBBS.CMD$",
                         log, re.M), log
        back = wait_for(lambda t: text_of("WND1TIT") in t and "Return code=130" in t,
                        "the waiting screen again")
        assert "BBS ON THE TERMINAL" not in back, back
        assert back.splitlines()[0].startswith("Tessaron/2+ 1.04"), back
        wait_for(lambda t: "NO CARRIER" in t or "hang" in t.lower(), "the hang-up",
                 lambda: file_text(vm_log) + caller.seen.decode("latin-1"))

        # The command shell on the terminal, and back.
        tmux("send-keys", "-t", "qz", "M-z")
        shell = wait_for(lambda t: "Running /bin/sh" in t and
                         re.search(r"^[$#] ?$", t.split("Running /bin/sh")[-1], re.M),
                         "the shell's prompt")
        assert text_of("WND1TIT") not in shell, shell
        tmux("send-keys", "-t", "qz", f"echo shell-$((6*7)) > {work}/shell; exit", "Enter")
        wait_for(lambda t: t == "shell-42\n", "the shell's work",
                 lambda: file_text(os.path.join(work, "shell")))
        back = wait_for(lambda t: text_of("WND1TIT") in t and text_of("RERUNNING") in t,
                        "the waiting screen after the shell")
        assert "echo shell" not in back, back
        log = file_text(os.path.join(work, "qz.log"))
        assert re.search(r"^- \d\d:\d\d:\d\d  Running /bin/sh$", log, re.M), log

        tmux("send-keys", "-t", "qz", "M-x")
        rc = RIG.exit_code(rc_file)
        assert rc == "0", (rc, file_text(os.path.join(work, "qz.log")))
        caller.close()
    print("outside programs in tmux on vmodem: the board's hand-off (terminal, port, Ctrl-C,"
          " return, screen) and the command shell")


if __name__ == "__main__":
    main()
