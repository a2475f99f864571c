#!/usr/bin/env python3
"""Menus, pick list and text editor on a real terminal: the demo runs in a
private tmux server at 80x25; the bar and its help line show, Enter opens the
pull-down, a hot key opens the editor, typed text lands in it and wraps, F10
closes it and the screen beneath comes back, the pick list follows the arrow
keys, and Escape leaves the pull-down and then the program."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rigs"))
from common import Run  # noqa: E402
from tmux_rig import Tmux, rows_of  # noqa: E402

DEMO = sys.argv[1]
RIG = Tmux("qzui", session="demo", timeout=10.0)  # s: bound of every wait for the pane
pane, keys, wait_for = RIG.pane, RIG.keys, RIG.wait_for


def rows(text):
    return rows_of(text, 25)


def main():
    with Run("qzui-") as run, RIG:
        rc_file = run.path("rc")
        RIG.start(DEMO, rc_file=rc_file)
        bar = wait_for(lambda t: rows(t)[24].startswith("Editor, pick list, quit"), "the bar")
        r = rows(bar)
        assert r[0].startswith(" File") and r[0].rstrip().endswith("Help"), r[0]

        keys("Enter")
        # The pull-down shows with its items, and its help line is written after:
        # wait for both.
        pull = wait_for(lambda t: "Pick from a list" in t
                        and rows(t)[24].startswith("Open the text editor"),
                        "the pull-down and its help line")
        r = rows(pull)
        assert r[1].startswith("░┌"), r[1]
        assert r[2].startswith("░│ Edit text"), r[2]
        assert r[4].startswith("░│" + "─" * 22 + "│"), r[4]
        assert r[24].startswith("Open the text editor"), r[24]

        keys("Down")
        wait_for(lambda t: rows(t)[24].startswith("Choose an item"), "the help of item 2")
        keys("e")  # hot key of the first item
        # The editor shows with a single frame; its editing loop draws the double
        # one after: wait for that.
        ed = wait_for(lambda t: " Editor " in t and rows(t)[4][9:].startswith("╔"),
                      "the editor, editing")
        r = rows(ed)
        assert r[4][9:].startswith("╔"), r[4]  # double frame while editing
        assert r[5][10:70] == "The quick brown fox jumps over the lazy dog; pack my box wit", r[5]
        assert " 1:1 " in r[17], r[17]

        keys("H", "i", "Space")
        # A look can fall inside a drawing, which reaches the terminal a row at a
        # time: wait for its last row too (the position in the bottom frame).
        typed = wait_for(lambda t: "Hi The quick" in t and " 4:1 " in rows(t)[17],
                         "the typed text and the position")
        r = rows(typed)
        # The full first line wrapped before the insertion: "box wit" moved on.
        assert r[5][10:70].rstrip() == "Hi The quick brown fox jumps over the lazy dog; pack my", r[5]
        assert r[6][10:70].rstrip() == "box wit", r[6]
        assert " 4:1 " in r[17] and "☼" in r[17], r[17]

        keys("F10")
        # The text is shown before the editor's window goes: wait for both, down
        # to the last row the editor covered.
        back = wait_for(lambda t: "TEXT: Hi The quick" in t and "Editor" not in t
                        and rows(t)[17] == "░" * 80, "the editor's text, the editor gone")
        r = rows(back)
        assert r[23].startswith("TEXT: Hi The quick brown fox"), r[23]
        assert "Editor" not in back
        assert r[5].startswith("░│ Quit"), r[5]  # the pull-down beneath came back
        assert r[8] == "░" * 80, r[8]

        keys("p")
        wait_for(lambda t: " Pick " in t, "the pick list")
        keys("Down", "Down", "Down", "Enter")
        wait_for(lambda t: "PICKED: Item 04" in t, "the picked item")

        keys("Escape")
        wait_for(lambda t: "Pick from a list" not in t
                 and rows(t)[24].startswith("Editor, pick list"), "the bar alone")
        keys("Escape")
        rc = RIG.exit_code(rc_file)
        assert rc == "0", rc
    print("uidemo in tmux: bar, pull-down, editor and pick list as expected")


if __name__ == "__main__":
    main()
