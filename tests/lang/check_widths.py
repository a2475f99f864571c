#!/usr/bin/env python3
"""Every shipped text with a fixed place fits the room its window gives it: the
columns from where it starts to the window's edge, or to the next thing drawn on
its row. The table names, for each key, the source that places it, so that a
text that moves takes its row here with it.

usage: check_widths.py SOURCE_ROOT"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "lang"))
from lang_keys import load  # noqa: E402

MAIN_WIDTHS = {"WND1TIT": 45, "WND2TIT": 15, "WND3TIT": 38, "WND4TIT": 33, "WND5TIT": 38,
               "WND6TIT": 33}


def rooms(texts):
    """(key, room in columns, source that places it)."""
    out = []
    # Window titles stand after a blank from interior column 1, with a blank after.
    for key, width in MAIN_WIDTHS.items():
        out.append((key, width - 2, "mailer/control/main_screen.cpp"))
    # The lamp labels: 7 columns before the lamp's bar.
    for i in range(1, 8):
        out.append((f"LINE{i}", 7, "mailer/control/main_screen.cpp"))
    # The bottom row: the key hints, then the version in the last 13 columns.
    out.append(("PRESSALTM", 80 - 13, "mailer/control/main_screen.cpp"))
    out.append(("OS2VERSION", 13, "mailer/control/main_screen.cpp"))
    # Transfer window labels at column 3, their values from column 14.
    for key in ("FILEs", "SIZEs", "POSs", "TIMEs", "TRANSW4"):
        out.append((key, 14 - 3 - 1, "mailer/line/transfer_window.cpp"))
    # The file-names box: the label at column 1, the input lines from column 14.
    out.append(("FILESQUESTION", 14 - 1 - 1, "mailer/outbound/transmission.cpp"))
    out.append(("FILESQUESTION", 14 - 1 - 1, "mailer/line/terminal_transfer.cpp"))
    # The job editor spans an 80-column screen; its header stands between the bars.
    out.append(("JOBEDITOR", 80, "mailer/outbound/job_editor.cpp"))
    out.append(("EDITTASKHDR", 78, "mailer/outbound/job_editor.cpp"))
    out.append(("EDITTASKFOOT1", 80, "mailer/outbound/job_editor.cpp"))
    out.append(("EDITTASKFOOT2", 80, "mailer/outbound/job_editor.cpp"))
    # Full-width rows of the terminal, its phone directory and the history viewer.
    out.append(("T_ALTM", 80, "mailer/line/terminal_screen.cpp"))
    out.append(("T_HDR1", 80, "mailer/line/term_phone.cpp"))
    out.append(("T_HDR2", 80, "mailer/line/term_phone.cpp"))
    out.append(("H_1", 80, "mailer/control/history_viewer.cpp"))
    out.append(("H_2", 80, "mailer/control/history_viewer.cpp"))
    # The 40-column question under the terminal's call confirmation, from column 1.
    out.append(("CONFIRM2", 40 - 1, "mailer/line/terminal_calls.cpp"))
    # The node windows and the details box are 65 columns wide.
    out.append(("FREQHOLD", 65 - 1, "mailer/outbound/transmission.cpp"))
    for key in ("TRXWINTIT", "REQWINTIT"):
        out.append((key, 65 - 2, "mailer/outbound/transmission.cpp"))
    out.append(("DETAILS1", 65 - 2, "mailer/outbound/node_details.cpp"))
    out.append(("PRESSKEYCONT", 65, "mailer/outbound/node_details.cpp"))
    # The address box is as wide as its question plus 28 columns.
    question = len(texts["ADDRESSQUESTION"])
    for key in ("TRXWINTIT2", "REQWINTIT2"):
        out.append((key, question + 28 - 2, "mailer/outbound/transmission.cpp"))
    return out


def setup_rooms():
    """The same for the setup program's texts (LANGUAGE.LNG)."""
    return [
        # The password list's header between the frame's sides, its key hints on
        # the bottom row of the 80-column screen.
        ("MSG_ME2", 78, "setup/node_passwords.cpp"),
        ("MSG_ME4", 80, "setup/node_passwords.cpp"),
        # The event command box is 75 columns wide; the hint starts at column 2.
        ("MSG_M5H", 75 - 2, "setup/event_behaviour.cpp"),
    ]


def main():
    root = pathlib.Path(sys.argv[1])
    texts = load(root / "lang" / "TSRON.LNG")
    setup_texts = load(root / "lang" / "LANGUAGE.LNG")
    errors = []
    table = [("TSRON.LNG", texts, *r) for r in rooms(texts)]
    table += [("LANGUAGE.LNG", setup_texts, *r) for r in setup_rooms()]
    for lng, known, key, room, source in table:
        src = (root / source).read_text(errors="replace")
        if f'"{key}"' not in src:
            errors.append(f"{key}: not placed in {source} any more")
        text = known.get(key)
        if text is None:
            errors.append(f"{key}: missing from {lng}")
        elif len(text) > room:
            errors.append(f"{key}: {len(text)} columns, its place has {room}: \"{text}\"")
    for e in errors:
        print(e)
    print(f"{len(table)} placed texts checked")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
