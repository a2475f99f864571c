#!/usr/bin/env python3
"""Every language key that the setup program names in its tables (menu rows,
help lines, titles) is in lang/LANGUAGE.LNG. The key check of tests/lang sees
only literal GetResource("...") calls; the tables hand their keys over as data."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
defined = set()
for line in (root / "lang" / "LANGUAGE.LNG").read_bytes().decode("latin-1").splitlines():
    m = re.match(r"\s*(\S+)\s+\"", line)
    if m:
        defined.add(m.group(1))
missing = []
count = 0
for src in sorted((root / "setup").glob("*.cpp")):
    text = re.sub(r"//[^\n]*", "", src.read_text())
    for m in re.finditer(r"\"((?:MSG_|WND)[A-Z0-9_]+)\"", text):
        count += 1
        if m.group(1) not in defined:
            missing.append(f"{src.name}: {m.group(1)}")
for k in missing:
    print(f"missing from LANGUAGE.LNG: {k}")
print(f"{count} table keys checked")
sys.exit(1 if missing or count == 0 else 0)
