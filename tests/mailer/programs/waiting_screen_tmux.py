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
import select
import shutil
import subprocess
import sys
import tempfile
import tty

import tmux_rig  # noqa: E402

QZOS2, QZCFG, VMODEM, LNG = sys.argv[1:5]
W, H = map(int, (sys.argv[5] if len(sys.argv) > 5 else "80x25").split("x"))
SOCK = f"qzwait{os.getpid()}"
RIG = tmux_rig.Tmux(SOCK)
tmux, pane, wait_for = RIG.tmux, RIG.pane, RIG.wait_for


def text_of(key):
    return tmux_rig.text_of(LNG, key)


def file_text(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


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
    work = tempfile.mkdtemp(prefix="qzwait-")
    vm = None
    try:
        for d in ("netmail", "inbound", "packets", "nodelist"):
            os.mkdir(os.path.join(work, d))
        subprocess.run([QZCFG, work, f"main_path={work}/", f"netmail_dir={work}/netmail/",
                        f"inbound_dir={work}/inbound/", f"packets_dir={work}/packets/",
                        f"nodelist_dir={work}/nodelist/", f"log_file={work}/qz.log",
                        "log_mask=0xFFFF", "modem.port=1", "modem.max_rate=38400",
                        "rings=2", "event.A.answer=1", "human_callers=1"],
                       check=True, capture_output=True)
        vm_log = os.path.join(work, "vmodem.log")
        vm = subprocess.Popen([VMODEM, "--line", f"1={work}/modem", "--line",
                               f"2={work}/caller", "--ring-ms", "1000", "--log", vm_log],
                              stdout=subprocess.PIPE, text=True)
        assert vm.stdout.readline().strip() == "vmodem ready"

        rc_file = os.path.join(work, "rc")
        cmd = f"env -u TASK {QZOS2}; echo $? > {rc_file}.new; mv {rc_file}.new {rc_file}; sleep 30"
        tmux("new-session", "-d", "-s", "qz", "-x", str(W), "-y", str(H),
             "-e", "LANG=C.UTF-8", "-e", "TERM=tmux-256color", "-e", f"QZ={work}",
             "-e", f"QZ_COM1={work}/modem", cmd)
        if W < 80 or H < 24:
            rc = wait_for(lambda t: t != "", "the exit", lambda: file_text(rc_file)).strip()
            shown = pane()
            need = f"qzos2 needs a terminal of at least 80 x 24 characters; this one is {W} x {H}."
            assert need in " ".join(shown.split()), shown
            assert rc == "1", rc
            print(f"qzos2 on a {W}x{H} terminal: says what size it needs, ends with 1")
            return
        shown = wait_for(lambda t: text_of("WAITING") in t, "the waiting screen")
        rows = shown.splitlines()
        rows += [""] * (H - len(rows))
        rows = [r.ljust(W) for r in rows]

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
        fd = os.open(f"{work}/caller", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(fd)
        os.write(fd, b"ATDT1\r")
        ringing = wait_for(lambda t: len(re.findall(r"= \d\d:\d\d RING", t)) >= 2, "two rings")
        assert "RING" in "".join(r[W - 29:W - 14] for r in ringing.splitlines()[3:H - 13]), ringing
        wait_for(lambda t: "command ATA" in t, "the answer command", lambda: file_text(vm_log))
        log = wait_for(lambda t: t.count("  RING\n") >= 2, "the rings in the log file",
                       lambda: file_text(os.path.join(work, "qz.log")))
        assert re.search(r"^= \d\d:\d\d:\d\d  RING$", log, re.M), log
        os.close(fd)

        # The answered call holds the keyboard (its greeting takes any key as a
        # possible Esc) until the mailer waits for calls again.
        waiting_again = "  " + text_of("WAITINGCALL") + "\n"
        wait_for(lambda t: t.rfind(waiting_again) > t.rfind("  RING\n"), "waiting after the call",
                 lambda: file_text(os.path.join(work, "qz.log")))
        tmux("send-keys", "-t", "qz", "M-x")
        wait_for(lambda t: t != "", "the exit", lambda: file_text(rc_file))
        rc = open(rc_file).read().strip()
        assert rc == "0", rc
        assert text_of("USERBREAK") in file_text(os.path.join(work, "qz.log"))
    finally:
        tmux("kill-server", check=False)
        if vm:
            vm.terminate()
            vm.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print(f"waiting screen in tmux at {W}x{H} on vmodem: layout, modem initialisation, rings, exit")


if __name__ == "__main__":
    main()
