#!/usr/bin/env python3
"""The layers of the tree, checked on its #include lines.

Each folder may include its own files and those of the folders below it:

    platform < support < ventanas < layouts < mailer/core < mailer/outbound
             < mailer/line < mailer/control < mailer (the program)

The setup program and the nodelist compiler stand on layouts and below; neither
includes the mailer nor the other. Prints the include counts between the
mailer's folders, then each include that goes up; exits 1 when there is one.

usage: layers_check.py SOURCE_DIR
"""
import collections
import os
import re
import sys

STACK = ["platform", "support", "ventanas", "layouts", "mailer/core", "mailer/outbound",
         "mailer/line", "mailer/control", "mailer"]
PROGRAMS = {"setup": "layouts", "nodecomp": "layouts"}
MAILER = ["mailer/core", "mailer/outbound", "mailer/line", "mailer/control"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = (".h", ".cpp")


def folder_of(path):
    """The deepest folder of STACK or PROGRAMS that holds the path, or None."""
    best = None
    for f in STACK + list(PROGRAMS):
        if path == f or path.startswith(f + "/"):
            if best is None or len(f) > len(best):
                best = f
    return best


def includes(root):
    """(from folder, to folder, file, line) of every project include."""
    for top in STACK[:4] + ["mailer"] + list(PROGRAMS):
        base = os.path.join(root, top)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = folder_of(m.group(1))
                    if target:
                        yield folder_of(rel), target, rel, m.group(1)


def allowed(source, target):
    if source == target:
        return True
    if source in PROGRAMS:
        return target in STACK and STACK.index(target) <= STACK.index(PROGRAMS[source])
    if target in PROGRAMS:
        return False
    return STACK.index(target) < STACK.index(source)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    counts = collections.Counter()
    wrong = []
    for source, target, rel, header in includes(root):
        if source in MAILER and target in MAILER and source != target:
            counts[(source, target)] += 1
        if not allowed(source, target):
            wrong.append(f"{rel}: {header}")
    short = [m.split("/")[1] for m in MAILER]
    print("includes between the mailer's folders (row includes column):")
    print(f"{'':>10}" + "".join(f"{s:>10}" for s in short))
    for s, src in zip(short, MAILER):
        print(f"{s:>10}" + "".join(
            f"{'-' if src == dst else counts[(src, dst)]:>10}" for dst in MAILER))
    if wrong:
        print(f"\n{len(wrong)} includes go up:")
        for w in wrong:
            print("  " + w)
        return 1
    print("\nno include goes up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
