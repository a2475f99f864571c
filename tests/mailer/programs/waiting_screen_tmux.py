#!/usr/bin/env python3
"""The mailer on a real terminal and a virtual modem: qzos2 runs in a private
tmux server (80x25 unless a size is given) on line 1 of vmodem; the waiting
screen shows its windows, lamps and panel at their places, the key hints on the
terminal's bottom row, the log window the modem's initialisation; a call from
line 2 rings it, the rings are logged, the second one is answered; Alt-X ends it
with 0. On a terminal smaller than 80x24 the mailer says what it needs and ends
with 1.

usage: waiting_screen_tmux.py QZOS2 QZCFG VMODEM TSRON.LNG [COLSxROWS]"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rigs"))
import tmux_rig  # noqa: E402
from common import Run, file_text  # noqa: E402
from vmodem_rig import Line, start_vmodem  # noqa: E402

QZOS2, QZCFG, VMODEM, LNG = sys.argv[1:5]
W, H = map(int, (sys.argv[5] if len(sys.argv) > 5 else "80x25").split("x"))
RIG = tmux_rig.Tmux("qzwait")
tmux, pane, wait_for = RIG.tmux, RIG.pane, RIG.wait_for

text_of = tmux_rig.texts_of(LNG)


def check_frame(rows, col, row, width, height, title):
    """A single frame around an interior at col, row; the title after a blank
    from interior column 1."""
    left, right, top, bottom = col - 1, col + width, row - 1, row + height
    assert rows[top][left] == "┌" and rows[top][right] == "┐", (title, rows[top])
    assert rows[bottom][left] == "└" and rows[bottom][right] == "┘", (title, rows[bottom])
    for r in range(row, bottom):
        assert rows[r][left] == "│" and rows[r][right] == "│", (title, rows[r])
    assert rows[top][col:col + len(title) + 2] == f" {title} ", (title, rows[top])


def main():
    with Run("qzwait-") as run, RIG:
        work = run.T
        tmux_rig.mailer_config(QZCFG, work, "log_mask=0xFFFF", "rings=2", "event.A.answer=1",
                               "human_callers=1")
        vm_log = os.path.join(work, "vmodem.log")
        start_vmodem(VMODEM, {1: f"{work}/modem", 2: f"{work}/caller"}, vm_log,
                     args=["--ring-ms", "1000"], run=run, stderr=None)

        rc_file = os.path.join(work, "rc")
        RIG.start(f"env -u TASK {QZOS2}", W, H, tmux_rig.mailer_env(work), rc_file)
        if W < 80 or H < 24:
            rc = RIG.exit_code(rc_file)
            shown = pane()
            need = f"qzos2 needs a terminal of at least 80 x 24 characters; this one is {W} x {H}."
            assert need in " ".join(shown.split()), shown
            assert rc == "1", rc
            print(f"qzos2 on a {W}x{H} terminal: says what size it needs, ends with 1")
            return
        shown = wait_for(lambda t: text_of("WAITING") in t, "the waiting screen")
        rows = [r.ljust(W) for r in tmux_rig.rows_of(shown, H)]

        # The nine windows, laid out by the screen's size: the log and modem
        # windows take what the fixed parts leave.
        assert rows[0].startswith("Tessaron/2+ 1.04, 2:0/0"), rows[0]
        check_frame(rows, 2, 3, W - 35, H - 16, text_of("WND1TIT"))
        check_frame(rows, W - 29, 3, 15, H - 16, text_of("WND2TIT"))
        check_frame(rows, 2, H - 10, 38, 2, text_of("WND3TIT"))
        check_frame(rows, 44, H - 10, 33, 2, text_of("WND4TIT"))
        check_frame(rows, 2, H - 5, 38, 2, text_of("WND5TIT"))
        check_frame(rows, 44, H - 5, 33, 2, text_of("WND6TIT"))
        lamps = W - 12
        for i in range(7):
            label = text_of(f"LINE{i + 1}")[:7].ljust(7)
            assert rows[2 + i][lamps:lamps + 10] in (label + "│■│", label + "│ │"), rows[2 + i]
        # Humans, chat, answer and calls are lit by the event; fax and the
        # undialable list by the flag-file check at start-up.
        assert [rows[2 + i][lamps + 8] for i in range(7)] == ["■"] * 7, rows
        assert rows[1] == "▒" * W, rows[1]
        assert rows[H - 12][0] == "▒" and rows[H - 2][W - 1] == "▒", (rows[H - 12], rows[H - 2])
        # The key hints on the terminal's last row.
        assert rows[H - 1].startswith(text_of("PRESSALTM")), rows[H - 1]
        version = text_of("OS2VERSION")
        assert rows[H - 1][W - 13:W - 13 + len(version)] == version, rows[H - 1]
        assert rows[H - 10][45:45 + 26] == "Now:  event A  00:00-23:59", rows[H - 10]
        # The log window shows the modem's initialisation.
        log_rows = [r[2:W - 33] for r in rows[3:H - 13]]
        init = [i for i, r in enumerate(log_rows) if text_of("INITMODEM") in r]
        wait = [i for i, r in enumerate(log_rows) if text_of("WAITING") in r]
        assert init and wait and init[0] < wait[-1], log_rows
        assert "OK" in "".join(r[W - 29:W - 14] for r in rows[3:H - 13]), rows[3:H - 13]

        # Line 2 calls line 1: two rings are counted, the second is answered.
        caller = Line(f"{work}/caller")
        caller.send(b"ATDT1\r")
        ringing = wait_for(lambda t: len(re.findall(r"= \d\d:\d\d RING", t)) >= 2, "two rings")
        assert "RING" in "".join(r[W - 29:W - 14] for r in ringing.splitlines()[3:H - 13]), ringing
        wait_for(lambda t: "command ATA" in t, "the answer command", lambda: file_text(vm_log))
        log = wait_for(lambda t: t.count("  RING\n") >= 2, "the rings in the log file",
                       lambda: file_text(os.path.join(work, "qz.log")))
        assert re.search(r"^= \d\d:\d\d:\d\d  RING$", log, re.M), log
        caller.close()

        # The answered call holds the keyboard (its greeting takes any key as a
        # possible Esc) until the mailer waits for calls again.
        waiting_again = "  " + text_of("WAITINGCALL") + "\n"
        wait_for(lambda t: t.rfind(waiting_again) > t.rfind("  RING\n"), "waiting after the call",
                 lambda: file_text(os.path.join(work, "qz.log")))
        tmux("send-keys", "-t", "qz", "M-x")
        rc = RIG.exit_code(rc_file)
        assert rc == "0", rc
        assert text_of("USERBREAK") in file_text(os.path.join(work, "qz.log"))
    print(f"waiting screen in tmux at {W}x{H} on vmodem: layout, modem initialisation, rings, exit")


if __name__ == "__main__":
    main()
