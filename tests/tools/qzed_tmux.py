#!/usr/bin/env python3
"""qzed, the netmail editor of the waiting screen's Alt-E, in tmux at 80x24: it
lists the configured netmail folder newest first, Enter shows a message in the
mailer's netmail reader, Esc goes back and Esc again ends it with 0. An empty
folder is said so; without a configuration it says so and ends with 1.

usage: qzed_tmux.py QZED QZCFG QZNETMAIL TSRON.LNG"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rigs"))
import tmux_rig  # noqa: E402
from common import Run  # noqa: E402

QZED, QZCFG, QZNETMAIL, LNG = sys.argv[1:5]
RIGS = []  # a tmux server a run
W, H = 80, 24


def tmux(*args, check=True):
    return RIGS[-1].tmux(*args, check=check)


def pane():
    return RIGS[-1].pane()


def wait_for(pred, what):
    return RIGS[-1].wait_for(pred, what)


def start(work, qz):
    rc_file = os.path.join(work, "rc%d" % len(RIGS))
    RIGS.append(tmux_rig.Tmux(f"qzed{len(RIGS)}_"))
    RIGS[-1].start(f"env -u TASK QZ={qz} {QZED}", W, H, rc_file=rc_file)
    return rc_file


def exit_code(rc_file):
    return RIGS[-1].exit_code(rc_file)


def write(net, orig, dest, who, to, subject, attr, text):
    body = os.path.join(net, "..", "body.txt")
    with open(body, "w") as f:
        f.write(text)
    subprocess.run([QZNETMAIL, "-netmail", net + "/", "write", orig, dest, who, to, subject,
                    attr, body], check=True, capture_output=True)


def main():
    with Run("qzed-") as run:
        try:
            in_folder(run.T)
        finally:
            for rig in RIGS:
                rig.kill()


def in_folder(work):
    qz, net = os.path.join(work, "qz"), os.path.join(work, "qz", "net")
    os.makedirs(net)
    subprocess.run([QZCFG, qz, f"main_path={qz}/", f"netmail_dir={net}/",
                    "main_address=2:999/1"], check=True, capture_output=True)

    rc_file = start(work, qz)
    wait_for(lambda t: "No messages in" in t, "the empty folder's notice")
    tmux("send-keys", "-t", "qz", "Enter")
    assert exit_code(rc_file) == "0", "an empty folder ends with 0"

    write(net, "2:999/1", "2:999/3", "Sysop qz", "Sysop C", "Going out", "0x101",
          "Ours.\r")
    write(net, "2:999/2", "2:999/1", "Sysop B", "Sysop qz", "Costs ~5", "0",
          "Theirs, first line.\rSecond line.\r")
    rc_file = start(work, qz)
    # The list and the help line are painted in turn: wait for both.
    shown = wait_for(lambda t: "Going out" in t
                     and tmux_rig.rows_of(t, H)[H - 1].startswith(" Enter reads the message"),
                     "the list and its help line")
    rows = shown.splitlines()
    first = next(i for i, r in enumerate(rows) if "Costs" in r)
    assert re.search(r"│ +2  Sysop B +2:999/2 +Costs -5 ", rows[first]), rows[first]
    assert re.search(r"│ +1  Sysop qz +2:999/1 +Going out ", rows[first + 1]), shown
    assert rows[H - 1].startswith(" Enter reads the message"), shown
    tmux("send-keys", "-t", "qz", "Down", "Enter")
    shown = wait_for(lambda t: "Ours." in t, "the reader")
    assert re.search(r"From: Sysop qz +2:999/1 ", shown), shown
    assert re.search(r"To: +Sysop C +2:999/3", shown), shown
    assert "Subj: Going out" in shown, shown
    tmux("send-keys", "-t", "qz", "Escape")
    wait_for(lambda t: "Subj:" not in t and "Costs" in t, "the list again")
    tmux("send-keys", "-t", "qz", "Up", "Enter")
    # One drawing reaches the terminal a row at a time: wait for the text's
    # last line too.
    shown = wait_for(lambda t: "Theirs, first line." in t and "Second line." in t,
                     "the other message")
    assert "Subj: Costs ~5" in shown and "Second line." in shown, shown
    tmux("send-keys", "-t", "qz", "Escape")
    wait_for(lambda t: "Subj:" not in t, "the list again")
    tmux("send-keys", "-t", "qz", "Escape")
    assert exit_code(rc_file) == "0", "Esc on the list ends with 0"

    rc_file = start(work, os.path.join(work, "nowhere"))
    assert exit_code(rc_file) == "1", "no configuration ends with 1"
    assert tmux_rig.text_of(LNG, "CFGNOTFOUND")[:30] in " ".join(pane().split()), pane()
    print("qzed in tmux at 80x24: lists, reads, leaves; an empty folder; no configuration")


if __name__ == "__main__":
    main()
