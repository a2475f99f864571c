#!/usr/bin/env python3
"""The window library on a real terminal: the demo program runs in a private
tmux server at 80x25; the pane shows a double-framed, shadowed window with its
title, the screen beneath comes back exactly when the window goes, and keys sent
with send-keys arrive as their key codes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rigs"))
from common import Run  # noqa: E402
from tmux_rig import Tmux  # noqa: E402

DEMO = sys.argv[1]
RIG = Tmux("qzwin", session="demo", timeout=10.0)  # s: bound of every wait for the pane
tmux, pane, wait_for = RIG.tmux, RIG.pane, RIG.wait_for


def main():
    with Run("qzwin-") as run, RIG:
        rc_file = run.path("rc")
        RIG.start(DEMO, rc_file=rc_file)
        before = wait_for(lambda t: "READY" in t, "the demo screen")
        lines = before.splitlines()
        assert lines[0].startswith("00 │ the quick brown fox"), lines[0]
        assert "▒▓█" in lines[0], lines[0]

        tmux("send-keys", "-t", "demo", "w")
        # The window is shown with its frame and title, and its text is written
        # into it after: wait for both.
        shown = wait_for(lambda t: "Demo window" in t and "A double frame with a shadow." in t,
                         "the window and its text")
        rows = shown.splitlines()
        # Interior at column 20, row 8, 40 x 6: the frame from column 19 to 60,
        # rows 7 to 14; the title centred in the top line.
        assert rows[7][19] == "╔" and rows[7][60] == "╗", rows[7]
        assert rows[14][19] == "╚" and rows[14][60] == "╝", rows[14]
        assert rows[9][19] == "║" and rows[9][60] == "║", rows[9]
        assert " Demo window " in rows[7], rows[7]
        assert rows[7][20] == "═", rows[7]
        assert " any key closes " in rows[14], rows[14]
        assert "A double frame with a shadow." in rows[10], rows[10]
        # The shadow keeps the characters beneath it: column 61 still shows the
        # background text, in dark grey.
        assert rows[10][61] == lines[10][61], (rows[10], lines[10])
        coloured = pane(colours=True).splitlines()
        assert "\x1b[90m" in coloured[15] or "\x1b[38;5;8m" in coloured[15] \
            or "\x1b[1m\x1b[30m" in coloured[15] or ";90m" in coloured[15] \
            or "38;5;8" in coloured[15], repr(coloured[15])

        tmux("send-keys", "-t", "demo", "x")
        wait_for(lambda t: t == before, "the screen beneath, restored exactly")

        tmux("send-keys", "-t", "demo", "F5")
        wait_for(lambda t: "KEY 3F00" in t, "F5 as 3F00")
        tmux("send-keys", "-t", "demo", "M-x")
        wait_for(lambda t: "KEY 2D00" in t, "Alt-X as 2D00")
        tmux("send-keys", "-t", "demo", "Left")
        wait_for(lambda t: "KEY 4B00" in t, "Left as 4B00")
        tmux("send-keys", "-t", "demo", "a")
        wait_for(lambda t: "KEY 0061" in t, "a as 0061")
        tmux("send-keys", "-t", "demo", "S-F1")
        wait_for(lambda t: "KEY 5400" in t, "Shift-F1 as 5400")
        tmux("send-keys", "-t", "demo", "BTab")
        wait_for(lambda t: "KEY 0F00" in t, "Shift-Tab as 0F00")

        tmux("send-keys", "-t", "demo", "Escape")
        rc = RIG.exit_code(rc_file)
        assert rc == "0", rc
    print("windemo in tmux: window, restore and keys as expected")


if __name__ == "__main__":
    main()
