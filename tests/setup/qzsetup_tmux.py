#!/usr/bin/env python3
"""qzsetup on a real terminal: a private tmux server (80x25 unless a size is
given) runs the program on a configuration written by qzcfg. The test logs in
(the password never shows), changes the system name, visits the shell, saves,
and reads the file back with the mailer's own configuration reader; the help
line stays on the terminal's bottom row. On a terminal smaller than 80x24 the
program says what it needs and ends with 1.

usage: qzsetup_tmux.py QZSETUP QZCFG READER [COLSxROWS]"""
import os
import re
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rigs"))
from common import Run  # noqa: E402
from tmux_rig import Tmux, rows_of  # noqa: E402

QZSETUP, QZCFG, READER = sys.argv[1:4]
W, H = map(int, (sys.argv[4] if len(sys.argv) > 4 else "80x25").split("x"))
RIG = Tmux("qzsetup", session="setup", timeout=10.0)  # s: bound of every wait for the pane
pane, keys, text, wait_for = RIG.pane, RIG.keys, RIG.text, RIG.wait_for


def last_row(shown):
    """The terminal's bottom row."""
    return rows_of(shown, H)[H - 1]


def modem_strings_form():
    """The modem's Strings form from the menu bar (on Paths) and back there: its
    bottom frame shows above the help line on the last row; on a short terminal
    the form scrolls, and a row scrolled in shows its own value."""
    keys("Right", "Right", "Right", "Enter")
    wait_for(lambda t: "Modem present" in t, "the Modem pull-down")
    keys("Down", "Down", "Down", "Down", "Enter")
    # The form and its help line are painted in turn: wait for both, so a look
    # between the two is not taken for a missing help line.
    shown = wait_for(lambda t: "Init string 1" in t and "AT&C1&D2|" in t
                     and last_row(t).startswith(" First string sent to initialise the modem"),
                     "the Strings form and its help line")
    rows = rows_of(shown, H)
    bottom = [i for i, r in enumerate(rows) if r[1:3] == "└─" and r[77:78] == "┘"]
    assert bottom and bottom[0] < H - 1, f"the form's bottom frame is covered\n{shown}"
    keys(*["Down"] * 21)
    # The help line of the last row is shown before the form scrolls to that
    # row: wait for the row too.
    shown = wait_for(lambda t: last_row(t).startswith(" Third string sent to answer")
                     and "Answer string 3" in t, "the last row of the form and its help line")
    rows = shown.splitlines()
    assert any("Answer string 3" in r for r in rows), shown
    assert any(r[1:3] == "└─" and r[77:78] == "┘" for r in rows[:H - 1]), shown
    for label, value in (("Answer string 1", "ATA|"), ("Probe string", "AT|"),
                         ("Dial prefix", "ATDP")):
        row = next((r for r in rows if label in r), "")
        assert row[34:].startswith(value + " "), f"{label}: {row!r}\n{shown}"
    keys("Escape")
    wait_for(lambda t: "Init string" not in t and "Modem present" in t, "the Strings form closed")
    keys("Escape")
    wait_for(lambda t: "Modem present" not in t, "the Modem pull-down closed")
    keys("Left", "Left", "Left")


def main():
    with Run("qzsetup-") as run:
        setup_in(run.T)


def setup_in(work):
    subprocess.run([QZCFG, work, f"main_path={work}/", "system_name=Before",
                    "user_name.0=Sysop", "user_password.0=Secret", "user_name.1=Guest",
                    "user_rights.1=2"], check=True, capture_output=True)
    rc_file = os.path.join(work, "rc")
    with RIG:
        RIG.start(f"QZ={work} COMSPEC=/bin/sh {QZSETUP}", W, H, rc_file=rc_file)
        if W < 80 or H < 24:
            rc = RIG.exit_code(rc_file)
            need = f"qzsetup needs a terminal of at least 80 x 24 characters; this one is {W} x {H}."
            shown = pane()
            assert need in " ".join(shown.split()), shown
            assert rc == "1"
            print(f"qzsetup on a {W}x{H} terminal: says what size it needs, ends with 1")
            return
        shown = wait_for(lambda t: "Users" in t and "Guest" in t, "the list of users")
        assert f" Using {work}/SETUP.QZ" in shown.splitlines()[H // 2 + 3], shown  # as spelled
        keys("Enter")
        wait_for(lambda t: "Password:" in t, "the password box")
        text("Secret")
        shown = wait_for(lambda t: "******" in t, "the hidden password")
        assert "Secret" not in shown, shown
        keys("Enter")
        wait_for(lambda t: t.splitlines()[0].strip().startswith("Paths")
                 and "Users" not in t, "the menu bar")
        modem_strings_form()

        keys("Right", "Enter")
        shown = wait_for(lambda t: "System information" in t
                         and last_row(t).startswith(" Main address, further addresses"),
                         "the General pull-down and its help line")
        # The double line above the help line of the highlighted item, on the
        # terminal's last two rows.
        rows = rows_of(shown, H)
        assert rows[H - 2].startswith("═" * 80), rows[H - 2]
        assert rows[H - 1].startswith(" Main address, further addresses"), rows[H - 1]
        keys("Down", "Enter")
        shown = wait_for(lambda t: "Before" in t and "Information" in t,
                         "the system information form")
        keys("Enter")
        text("Changed Name")
        keys("Enter")
        wait_for(lambda t: any("System    Changed Name " in row and "░" not in row[12:70]
                               for row in t.splitlines()), "the new name")
        keys("Escape")
        keys("Escape")
        wait_for(lambda t: "System information" not in t, "the pull-down closed")

        # The shell of the Exit pull-down, and back.
        keys("Left", "Left", "Enter")
        wait_for(lambda t: "Save and exit" in t, "the Exit pull-down")
        keys("Down", "Enter")
        # The words are shown before the shell has the terminal, and keys typed
        # while the program still holds it raw reach the shell without their line
        # end: wait for the shell's prompt.
        wait_for(lambda t: "Type EXIT to return to QZSETUP" in t and
                 re.search(r"^[$#] ?$", t.split("Type EXIT to return to QZSETUP")[-1], re.M),
                 "the shell's prompt")
        text("exit")
        keys("Enter")
        wait_for(lambda t: "Save and exit" in t and "Paths" in t.splitlines()[0], "the screen again")
        keys("Escape")
        wait_for(lambda t: "Save and exit" not in t, "the Exit pull-down closed")
        keys("Escape")
        wait_for(lambda t: "Save changes? (y/n/Esc)" in t, "the save question")
        keys("y")
        rc = RIG.exit_code(rc_file)
        assert rc == "0", rc

    setup = os.path.join(work, "SETUP.QZ")
    mode = stat.S_IMODE(os.stat(setup).st_mode)
    assert mode == 0o600, oct(mode)
    with open(setup, "rb") as f:
        data = f.read()
    assert len(data) == 12335, len(data)
    assert b"Secret" not in data, "the password is stored scrambled"
    out = subprocess.run([READER], env={**os.environ, "QZ": work},
                         capture_output=True, text=True)
    fields = dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)
    assert out.returncode == 0, out.stdout + out.stderr
    assert fields["read_config"] == "0", fields
    assert fields["system_name"] == "Changed Name", fields
    assert fields["user_password.0"] == "Secret", fields
    # The event table was not changed: the line keeps no file of its own.
    assert not os.path.exists(os.path.join(work, "EVENTS.QZ"))
    print(f"qzsetup in tmux at {W}x{H}: login, edit, save; the mailer reads the file")


if __name__ == "__main__":
    main()
