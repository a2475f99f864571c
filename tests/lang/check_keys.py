#!/usr/bin/env python3
"""Every key the sources look up is in the shipped language file, and a text used
as a printf format has as many conversions as the call passes arguments.

The setup program's sources (setup/) look up LANGUAGE.LNG, all others TSRON.LNG.
A look-up counts as a format when it stands in the format place of a printf-like
call (table FORMAT_ARG); otherwise its text must hold no conversion.
"""
import pathlib
import re
import sys

CONV = re.compile(r"%[-+ #0]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|z|j|t|L)?([diouxXcsfeEgGp%])")


# printf-like routines and the index of their format argument.
FORMAT_ARG = {
    "printf": 0, "sprintf": 1, "snprintf": 2, "fprintf": 1,
    "w_printf": 0, "w_printfw": 0, "w_printfxy": 2, "log_printf": 1,
    "format_text": 2, "message_box_printf": 1, "log_fmt": 1,
    "zlog": 0, "zmessage": 0, "error": 0, "status": 0,
    "route_log": 0,
}


def enclosing_call(src, pos):
    """Name of the call whose argument list holds pos, and the argument's index."""
    depth = 0
    index = 0
    i = pos - 1
    while i >= 0:
        c = src[i]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            if depth == 0:
                if c != "(":
                    return None, 0
                m = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*$", src[:i])
                return (m.group(1) if m else None), index
            depth -= 1
        elif c == "," and depth == 0:
            index += 1
        elif c == ";" and depth == 0:
            return None, 0
        i -= 1
    return None, 0


def load(path, errors=None):
    texts = {}
    for raw in path.read_bytes().decode("latin-1").splitlines():
        line = raw
        m = re.match(r"[ \t]*([^ \t]+)", line)
        if not m:
            continue
        q1 = line.find('"', m.end())
        q2 = line.rfind('"')
        if q1 < 0 or q2 <= q1:
            continue
        if m.group(1) in texts and errors is not None:
            errors.append(f"{path.name}: key {m.group(1)} is defined twice")
        texts[m.group(1)] = line[q1 + 1:q2]
    return texts


def conversions(text):
    n = 0
    for m in CONV.finditer(text):
        if m.group(5) == "%":
            continue
        n += 1 + (m.group(1) == "*") + (m.group(3) == "*")
    return n


def strip_comments(src):
    src = re.sub(r"//[^\n]*", "", src)
    return re.sub(r"/\*.*?\*/", "", src, flags=re.S)


def args_after(src, pos):
    depth = 0
    commas = 0
    in_str = None
    i = pos
    while i < len(src):
        c = src[i]
        if in_str:
            if c == "\\":
                i += 2
                continue
            if c == in_str:
                in_str = None
        elif c in "\"'":
            in_str = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return commas
            depth -= 1
        elif c == "," and depth == 0:
            commas += 1
        elif c == ";" and depth == 0:
            return 0
        i += 1
    return 0


def main():
    root = pathlib.Path(sys.argv[1])
    errors = []
    files = {"TSRON.LNG": load(root / "lang" / "TSRON.LNG", errors),
             "LANGUAGE.LNG": load(root / "lang" / "LANGUAGE.LNG", errors)}
    uses = 0
    dirs = ["platform", "ventanas", "support", "mailer", "nodecomp", "setup"]
    for d in dirs:
        for p in sorted((root / d).rglob("*.[ch]*")):
            if p.suffix not in (".cpp", ".h", ".hpp", ".cc"):
                continue
            src = strip_comments(p.read_text(errors="replace"))
            lng = "LANGUAGE.LNG" if d == "setup" else "TSRON.LNG"
            for m in re.finditer(r"GetResource\(\s*\"([^\"]*)\"\s*\)", src):
                uses += 1
                key = m.group(1)
                where = f"{p.relative_to(root)}:{src.count(chr(10), 0, m.start()) + 1}"
                if key not in files[lng]:
                    errors.append(f"{where}: key {key} is missing from {lng}")
                    continue
                want = conversions(files[lng][key])
                name, index = enclosing_call(src, m.start())
                got = args_after(src, m.end()) if FORMAT_ARG.get(name) == index else 0
                if want != got:
                    errors.append(f"{where}: {key} has {want} conversion(s) in {lng}, "
                                  f"the call passes {got} argument(s)")
    for e in errors:
        print(e)
    print(f"{uses} look-ups checked")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
