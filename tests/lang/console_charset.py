#!/usr/bin/env python3
"""Console text of the programs (qznc's run, qzos2's help and version, qzsetup's
syntax message) in the locale's character set: valid UTF-8 with the code page's
glyphs under C.UTF-8, plain ASCII under C.

usage: console_charset.py BIN_DIR TESTS_NODECOMP_DIR"""
import os
import subprocess
import sys
import tempfile

BIN, NODECOMP = sys.argv[1:3]
sys.path.insert(0, NODECOMP)
import nodelist_gen  # noqa: E402

failures = []


def check(name, cond, detail=""):
    print(("ok   " if cond else "FAIL ") + name + ("" if cond else ": " + detail))
    if not cond:
        failures.append(name)


def run(args, lang, qz=None, stdin=b""):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "TASK"}
    env["LANG"] = lang
    if qz:
        env["QZ"] = qz
    p = subprocess.run([os.path.join(BIN, args[0]), *args[1:]], input=stdin,
                       capture_output=True, env=env, timeout=120)
    return p.stdout + p.stderr


with tempfile.TemporaryDirectory() as root:
    nodelist_gen.write_set(root, entries=40)
    runs = {
        "qznc": (["qznc"], root, "\u25a0 Creating node index"),
        "qzos2 -?": (["qzos2", "-?"], None, "Usage: qzos2"),
        "qzos2 -Version": (["qzos2", "-Version"], None, "Tessaron 1.04"),
        "qzsetup /x": (["qzsetup", "/x"], None, "par\u00e1metro /m"),
    }
    for name, (args, qz, text) in runs.items():
        out = run(args, "C.UTF-8", qz)
        try:
            shown = out.decode("utf-8")
            check(name + " under C.UTF-8 is UTF-8 with its glyphs", text in shown, shown[-400:])
        except UnicodeDecodeError as e:
            check(name + " under C.UTF-8 is UTF-8", False, "%s: %r" % (e, out[-400:]))
        out = run(args, "C", qz)
        bad = [b for b in out if b >= 0x80]
        check(name + " under C is ASCII", not bad and len(out) > 0, repr(out[-400:]))

sys.exit(1 if failures else 0)
