#!/usr/bin/env python3
"""The mailer's immediate exits: help, version, a missing or bad language file."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BIN = sys.argv[1]
QZ = os.path.join(BIN, "qzos2")
failures = []


def run(args, exe=QZ, env=None):
    e = dict(os.environ)
    e.pop("TASK", None)
    if env:
        e.update(env)
    return subprocess.run([exe] + args, capture_output=True, text=True, timeout=30, env=e)


def check(name, cond, detail=""):
    print(("ok   " if cond else "FAIL ") + name + ("" if cond else ": " + detail))
    if not cond:
        failures.append(name)


lang = open(os.path.join(BIN, "TSRON.LNG"), encoding="latin-1").read()
helps = [re.search(r'^%s\s+"(.*)"' % k, lang, re.M).group(1).replace("\\n", "\n")
         for k in ("COMMANDLINEHELP", "COMMANDLINE2", "COMMANDLINE3", "COMMANDLINE4", "COMMANDLINE5")]

r = run(["-?"])
check("help exits 21", r.returncode == 21, str(r.returncode))
check("help prints the five texts in order", "".join(helps) in r.stdout, r.stdout)

for arg in ("/Version", "-version", "xVERSION"):
    r = run([arg])
    check(arg + " exits 21", r.returncode == 21, str(r.returncode))
    check(arg + " prints the version",
          re.search(r"Tessaron 1\.04 V \w{3} [ \d]\d \d{4} \d\d:\d\d:\d\d \(556\)", r.stdout) is not None,
          r.stdout)

with tempfile.TemporaryDirectory() as d:
    exe = os.path.join(d, "qzos2")
    shutil.copy(QZ, exe)
    r = run(["-?"], exe=exe)
    want = "Error 1 loading resource file %s/TSRON.LNG" % os.path.realpath(d)
    check("missing language file exits 1", r.returncode == 1, str(r.returncode))
    check("missing language file message", want in r.stdout, r.stdout)

# A text whose conversions do not fit its call ends the program as a missing file
# does, before anything could print it.
with tempfile.TemporaryDirectory() as d:
    exe = os.path.join(d, "qzos2")
    shutil.copy(QZ, exe)
    bad = re.sub(r'^ZDISKFULL\s+".*"$', 'ZDISKFULL "%s %s %s %s %s %s"', lang, flags=re.M)
    with open(os.path.join(d, "TSRON.LNG"), "w", encoding="latin-1") as f:
        f.write(bad)
    r = run(["-?"], exe=exe)
    want = "Error 3 loading resource file %s/TSRON.LNG" % os.path.realpath(d)
    check("bad language file exits 1", r.returncode == 1, str(r.returncode))
    check("bad language file message", want in r.stdout, r.stdout)
    check("bad language file names the key", "ZDISKFULL" in r.stdout, r.stdout)

print("%d passed, %d failed" % (0 if failures else 1, len(failures)))
sys.exit(1 if failures else 0)
