#!/usr/bin/env python3
"""Terminal mode end to end: qzos2 -Term in a private tmux server at 80x25 on a
virtual modem line. The phone directory dials a number whose dial-plan entry runs
a small board (term_remote.py); its coloured banner and a tab show on the
screen, typed lines go to it, capture records what came while it was on, and a
file the board sends with sz is received by itself (the automatic Zmodem
download), and one chosen in the file picker of the menu's upload goes to the
board's rz. Alt-X ends the program with 1. Then the same call from the waiting
screen's terminal (Alt-J): its log lines stay off the terminal, and Alt-X gives
the main screen back whole.

usage: terminal_tmux.py QZOS2 QZCFG VMODEM TSRON.LNG REMOTE"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rigs"))
import tmux_rig  # noqa: E402
from common import Run, file_bytes  # noqa: E402
from vmodem_rig import start_vmodem  # noqa: E402

QZOS2, QZCFG, VMODEM, LNG, REMOTE = sys.argv[1:6]
RIG = tmux_rig.Tmux("qzterm", timeout=30.0)
tmux, pane, keys, wait_for = RIG.tmux, RIG.pane, RIG.keys, RIG.wait_for

text_of = tmux_rig.texts_of(LNG)


def sgr_before(line, word):
    """The colour codes of the escape sequences just before the word."""
    m = re.search(r"((?:\x1b\[[0-9;]*m)*)" + re.escape(word), line)
    return re.findall(r"\d+", m.group(1)) if m else []


def phone_record(name, phone, password, rate):
    def pascal(text, size):
        b = text.encode("latin-1")
        return bytes([len(b)]) + b + bytes(size - 1 - len(b))
    return pascal(name, 31) + pascal(phone, 35) + pascal(password, 17) + \
        struct.pack("<H", rate) + bytes(22)


def main():
    with Run("qzterm-") as run, RIG:
        work = run.T
        for d in ("remote", "upload"):
            os.mkdir(os.path.join(work, d))
        upload_file = bytes(reversed(range(256))) * 50
        with open(os.path.join(work, "upload", "up.bin"), "wb") as f:
            f.write(upload_file)
        board_file = bytes(range(256)) * 120
        with open(os.path.join(work, "remote", "board.bin"), "wb") as f:
            f.write(board_file)
        tmux_rig.mailer_config(QZCFG, work, "log_mask=0xFFFF", "user_rights.0=0xFFFF")
        with open(os.path.join(work, "TermPhon.QZ"), "wb") as f:
            f.write(phone_record("Test Board", "7000", "secret", 38400))

        start_vmodem(VMODEM, {1: f"{work}/modem"}, os.path.join(work, "vmodem.log"),
                     dial=[f"7000 exec cwd={work}/remote stderr={work}/remote.err "
                           f"{sys.executable} {REMOTE} board.bin"],
                     args=["--dial-ms", "200", "--connect-ms", "100"], run=run, stderr=None)

        rc_file = os.path.join(work, "rc")
        RIG.start(f"cd {work} && env -u TASK {QZOS2} -Term", env=tmux_rig.mailer_env(work),
                  rc_file=rc_file)
        status = text_of("T_ALTM").strip()
        shown = wait_for(lambda t: status in t and text_of("T_MSG8") not in t, "the terminal")
        assert shown.splitlines()[24].startswith(text_of("T_ALTM").rstrip()), shown

        # The directory lists the entry with its password as stars; Enter dials it.
        keys("M-d")
        listed = wait_for(lambda t: "Test Board" in t, "the phone directory")
        row = next(r for r in listed.splitlines() if "Test Board" in r)
        assert re.search(r"Test Board +7000 +38400 +\*{6}(\s|$)", row), row
        keys("Enter")
        # The board writes its banner a line at a time: wait for both lines.
        shown = wait_for(lambda t: "Welcome to the test board" in t and "after a tab" in t,
                         "the board's banner")
        rows = shown.splitlines()
        assert rows[0].startswith("Welcome to the test board"), rows[:3]
        assert rows[1].startswith("blue        after a tab"), rows[:3]
        # Bright yellow "Welcome", then the normal colour; blue background on "blue".
        coloured = pane(colours=True).splitlines()
        assert "93" in sgr_before(coloured[0], "Welcome"), repr(coloured[0])
        assert "44" in sgr_before(coloured[1], "blue"), repr(coloured[1])
        # The terminal takes a byte at a time and looks for keys between them: the
        # banner's last line end is taken before capture goes on, not after.
        wait_for(lambda c: c == (0, 2), "the cursor below the banner", RIG.cursor)

        # Capture on, a line typed and answered, capture off.
        keys("M-c")
        wait_for(lambda t: text_of("TERMCAP") in t, "the capture notice")
        wait_for(lambda t: text_of("TERMCAP") not in t, "the notice to go")
        keys("hello", "Enter")
        wait_for(lambda t: "You typed: hello" in t, "the board's answer")
        # The file holds it while capture is still on.
        wait_for(lambda t: t == b"You typed: hello\r\n", "the capture on disk",
                 lambda: file_bytes(os.path.join(work, "Capture.txt")))
        # The time since the connection ends the status line, whole.
        status_row = wait_for(lambda t: re.search(r"Connected \d+:\d\d$", t.splitlines()[24]),
                              "the connection time").splitlines()[24]
        assert len(status_row) == 80, repr(status_row)
        keys("M-c")
        wait_for(lambda t: text_of("TERMNOCAP") in t, "the capture-off notice")
        wait_for(lambda t: text_of("TERMNOCAP") not in t, "the notice to go")

        # The board sends a file: it is received without a key.
        keys("d", "Enter")
        shown = wait_for(lambda t: "download done" in t, "the end of the download")
        # The header that started it is no text.
        assert "**" not in shown and "B00" not in shown, shown
        # Received names are matched without regard to case.
        names = [n for n in os.listdir(os.path.join(work, "inbound")) if n.lower() == "board.bin"]
        assert len(names) == 1, os.listdir(os.path.join(work, "inbound"))
        got = file_bytes(os.path.join(work, "inbound", names[0]))
        assert got == board_file, (len(got), len(board_file))
        # The terminal names what arrived and where.
        said = text_of("T_RECEIVED") % (os.path.join(work, "inbound", names[0]), len(board_file))
        assert said in shown, (said, shown)

        # An upload through the menu: the board runs rz, the masks name our file.
        keys("u", "Enter")
        wait_for(lambda t: "You typed: u" in t, "the board's rz")
        keys("M-m")
        wait_for(lambda t: text_of("T_M11").replace("~", "") in t, "the menu bar")
        keys("Enter")
        wait_for(lambda t: text_of("T_M21").replace("~", "") in t, "the transfer menu")
        keys("u")
        wait_for(lambda t: text_of("FILESQUESTION") in t and text_of("T_FILESEND").strip() in t,
                 "the file masks and how to send them")
        keys(f"{work}/upload/*.BIN", "Enter", "Enter")
        # The mask opens the file picker: the file is chosen there, F10 sends.
        wait_for(lambda t: text_of("SELECTINFO") in t and "up.bin" in t, "the file picker")
        keys("Enter")
        wait_for(lambda t: "*up.bin" in t, "the file chosen")
        keys("F10")
        wait_for(lambda t: "upload done" in t, "the end of the upload")
        names = [n for n in os.listdir(os.path.join(work, "remote")) if n.lower() == "up.bin"]
        assert len(names) == 1, os.listdir(os.path.join(work, "remote"))
        assert file_bytes(os.path.join(work, "remote", names[0])) == upload_file

        keys("M-x")
        rc = RIG.exit_code(rc_file)
        assert rc == "1", rc
        capture = file_bytes(os.path.join(work, "Capture.txt"))
        assert capture == b"You typed: hello\r\n", capture
        log = file_bytes(os.path.join(work, "qz.log")).decode("latin-1")
        for text in (text_of("ENTERINGTERM"), "Calling Test Board, 7000 ", "CONNECT 33600",
                     text_of("EXITTERM2"), text_of("USERBREAK")):
            assert text in log, (text, log)
        assert log.index(text_of("EXITTERM2")) < log.index(text_of("USERBREAK")), log

        # From the waiting screen: the log lines of a call made in the terminal
        # stay off its screen, and the main screen comes back whole.
        tmux("kill-session", "-t", "qz")
        os.remove(rc_file)
        RIG.start(f"cd {work} && env -u TASK {QZOS2}", env=tmux_rig.mailer_env(work),
                  rc_file=rc_file)
        wait_for(lambda t: text_of("WAITING") in t, "the waiting screen")
        keys("M-j")
        wait_for(lambda t: status in t and text_of("T_MSG8") not in t, "the terminal")
        keys("M-d")
        wait_for(lambda t: "Test Board" in t, "the phone directory")
        keys("Enter")
        shown = wait_for(lambda t: "Welcome to the test board" in t, "the board's banner")
        assert "Calling Test Board" not in shown, shown
        keys("q", "Enter")
        lost = text_of("T_TIMECON2").split("%")[0].strip("\\rn")
        shown = wait_for(lambda t: lost in t, "the end of the call")
        assert "Calling Test Board" not in shown, shown
        keys("M-x")
        back = wait_for(lambda t: text_of("WND1TIT") in t, "the main screen")
        assert "Welcome" not in back and status not in back, back
        # The log window as it was: the lines of the terminal's call are not in it.
        assert "Calling Test Board" not in back, back
        keys("M-x")
        RIG.exit_code(rc_file)
    print("terminal mode in tmux on vmodem: directory, dial, ANSI, capture, download, upload, exit")


if __name__ == "__main__":
    main()
