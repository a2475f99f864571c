#!/usr/bin/env python3
"""Two lines (two processes) take the same lock file in turns: their journal never
shows both inside at once, and every take succeeds."""
import subprocess
import sys
import tempfile
import pathlib

ROUNDS = 12
HOLD_MS = 80


def main():
    probe = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        journal = pathlib.Path(d) / "journal"
        procs = [subprocess.Popen([probe, d + "/", line, str(ROUNDS), str(HOLD_MS), str(journal)])
                 for line in ("1", "2")]
        codes = [p.wait(timeout=120) for p in procs]
        if codes != [0, 0]:
            print(f"probes ended with {codes}")
            return 1
        inside = None
        counts = {"1": 0, "2": 0}
        for entry in journal.read_text().splitlines():
            what, line = entry.split()
            if what == "in":
                if inside is not None:
                    print(f"line {line} entered while line {inside} held the lock")
                    return 1
                inside = line
                counts[line] += 1
            else:
                if inside != line:
                    print(f"line {line} left without holding the lock")
                    return 1
                inside = None
        if counts != {"1": ROUNDS, "2": ROUNDS}:
            print(f"takes per line: {counts}")
            return 1
        if (pathlib.Path(d) / "$$SM$$.SEM").exists():
            print("the lock file was left behind")
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
