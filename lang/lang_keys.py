"""What the sources do with language keys: which keys they look up, and which of
them they use as printf formats with how many arguments. Shared by the key check
(tests/lang/check_keys.py) and the table of format keys the programs check a
loaded language file against (format_table.py).

The setup program's sources (setup/) look up LANGUAGE.LNG, all others TSRON.LNG.
A look-up counts as a format when it stands in the format place of a printf-like
call (table FORMAT_ARG); otherwise its text must hold no conversion.
"""
import pathlib
import re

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


# Keys looked up through a variable and used as formats; the scan cannot see them.
VARIABLE_FORMATS = {
    "TSRON.LNG": ["FREQDENYED", "DENYED2", "DENYED3", "DENYED4", "DENYED5", "DENYED6",
                  "USING_ADDRESS", "RESTORING_ADDRESS", "ECHORCVD", "NETRCVD", "ECHONETRCVD",
                  "ASKTIME3", "ASKTIME4", "ASKTIME5", "ASKTIME6", "ASKTIME7"],
    "LANGUAGE.LNG": [],
}

DIRS = ["platform", "ventanas", "support", "layouts", "mailer", "nodecomp", "setup"]


def signature(text):
    """The argument kinds a format takes, one letter each (see support/lang.cpp);
    '!' for a conversion no call of ours may meet."""
    out = []
    for m in CONV.finditer(text):
        conv, length = m.group(5), m.group(4) or ""
        if conv == "%":
            continue
        if m.group(1) == "*":
            out.append("i")
        if m.group(3) == "*":
            out.append("i")
        if conv in "diouxXc":
            out.append({"": "i", "h": "i", "hh": "i", "l": "l", "ll": "L", "z": "z",
                        "j": "j", "t": "t"}.get(length, "!"))
        elif conv == "s":
            out.append("s" if length == "" else "!")
        elif conv == "p":
            out.append("p")
        else:
            out.append("D" if length == "L" else "f")
    return "".join(out)


def uses(root):
    """Each literal look-up: (file, line, language file, key, call name, argument index,
    arguments after the format or None when the look-up is no format)."""
    for d in DIRS:
        for p in sorted((root / d).rglob("*.[ch]*")):
            if p.suffix not in (".cpp", ".h", ".hpp", ".cc"):
                continue
            src = strip_comments(p.read_text(errors="replace"))
            lng = "LANGUAGE.LNG" if d == "setup" else "TSRON.LNG"
            for m in re.finditer(r"GetResource\(\s*\"([^\"]*)\"\s*\)", src):
                where = f"{p.relative_to(root)}:{src.count(chr(10), 0, m.start()) + 1}"
                name, index = enclosing_call(src, m.start())
                args = args_after(src, m.end()) if FORMAT_ARG.get(name) == index else None
                yield where, lng, m.group(1), args


def format_keys(root):
    """{language file: set of keys used as formats}."""
    keys = {lng: set(v) for lng, v in VARIABLE_FORMATS.items()}
    for _, lng, key, args in uses(root):
        if args is not None:
            keys[lng].add(key)
    return keys
