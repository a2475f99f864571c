#!/usr/bin/env python3
"""Our packets against a standard tosser, and its packets against our unpacker.

1. Messages written and packed by our routines (qznetmail) are tossed by crashmail,
   with the packet password checked: every message is imported, none is bad, and each
   arrives with its names, subject, date, addresses, attributes and text.
2. Packets written by crashwrite, and some made here by hand, are unpacked by ours and
   tossed by crashmail into *.MSG: both give the same messages.

crashmail writes the zones and points of a *.MSG header in the other order than we do,
so addresses are compared through the kludge lines, which both write and read.
Usage: crashmail_peer.py QZNETMAIL
"""
import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def cstr(b):
    return b.split(b"\0", 1)[0]


def parse_msg(path):
    """The fields of a stored message; addresses from the header and the kludges."""
    data = open(path, "rb").read()
    h = data[:190]
    text = cstr(data[190:])
    dest_node, orig_node, _cost, orig_net, dest_net = struct.unpack("<5H", h[166:176])
    attr = struct.unpack("<H", h[186:188])[0]
    lines = text.replace(b"\r\n", b"\r").split(b"\r")
    kludges = {}
    body = []
    for ln in lines:
        if ln.startswith(b"\x01"):
            word = ln[1:].split(b" ", 1)[0].rstrip(b":")
            kludges.setdefault(word.decode("latin-1"), ln[1:].decode("latin-1"))
        else:
            body.append(ln)
    while body and body[-1] == b"":
        body.pop()
    while body and body[0] == b"":
        body.pop(0)
    zone = None
    if "MSGID" in kludges:
        zone = int(kludges["MSGID"].split(" ")[1].split(":")[0])
    dest_zone = orig_zone = zone
    if "INTL" in kludges:
        parts = kludges["INTL"].split(" ")
        dest_zone = int(parts[1].split(":")[0])
        orig_zone = int(parts[2].split(":")[0])
    pt = lambda k: int(kludges[k].split(" ")[1]) if k in kludges else 0
    return {
        "from": cstr(h[0:36]), "to": cstr(h[36:72]), "subject": cstr(h[72:144]),
        "date": cstr(h[144:164]),
        "orig": (orig_zone, orig_net, orig_node, pt("FMPT")),
        "dest": (dest_zone, dest_net, dest_node, pt("TOPT")),
        "attr": attr, "body": body, "kludges": kludges,
    }


def by_subject(folder, pattern=(".msg",)):
    out = {}
    for name in sorted(os.listdir(folder)):
        if name.lower().endswith(pattern):
            m = parse_msg(os.path.join(folder, name))
            out[m["subject"]] = m
    return out


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    return r.returncode, r.stdout, r.stderr


def crashmail_prefs(root, aka, node, password, loglevel=6, route=False):
    """crashmail's settings in root for the addresses aka (a list), exporting to node;
    with route, every netmail is routed to node."""
    for d in ("inb", "outb", "tmp", "netmail", "bad"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    prefs = os.path.join(root, "crashmail.prefs")
    akas = "".join(f'AKA {a}\nDOMAIN "fidonet"\n' for a in aka)
    routes = f'ROUTE "*:*/*.*" "{node}" {aka[0]}\n' if route else ""
    with open(prefs, "w") as f:
        f.write(f"""SYSOP "Sysop"
LOGFILE "{root}/crashmail.log"
LOGLEVEL {loglevel}
DEFAULTZONE 2
INBOUND "{root}/inb"
OUTBOUND "{root}/outb"
TEMPDIR "{root}/tmp"
CREATEPKTDIR "{root}/tmp"
PACKETDIR "{root}/outb"
STATSFILE "{root}/stats"
{akas}NODE {node} "" "{password}"
{routes}NETMAIL "NETMAIL" {aka[0]} MSG "{root}/netmail"
AREA "BAD" {aka[0]} MSG "{root}/bad"
""")
    return prefs


def toss(prefs, nosecurity=False):
    cmd = ["crashmail", "SETTINGS", prefs, "TOSS"] + (["NOSECURITY"] if nosecurity else [])
    return run(cmd)


# Our messages, as (origin, destination, from, to, subject, attributes, text).
OURS = [
    ("2:999/1", "2:999/2", "Alice A", "Bob B", "plain netmail", 0x0101,
     b"Hello crashmail\r\nSecond line\r\n"),
    ("2:999/1.5", "2:999/2", "Point P", "Bob B", "from our point", 0x0001,
     b"Sent by a point of ours\r\n"),
    ("2:999/1", "2:999/2", "Alice A", "Bob B", "C:\\OUT\\REPORT.ZIP", 0x0111,
     b"The report is attached\r\n"),
    ("2:999/1", "2:999/2", "Alice A", "Bob B", "no final line end", 0x0100,
     b"last line without CR"),
    ("2:999/1", "2:999/2", "Alice A", "Bob B", "high bit \xe9t\xe9".encode("latin-1").decode(
        "latin-1"), 0x0100, "Caf\xe9 na\xefve \x8e\x99\r\n".encode("latin-1")),
    ("2:999/1", "2:999/2", "Alice A", "Bob B", "long text", 0x0100,
     b"".join(b"line %05d of a long text\r\n" % i for i in range(2000))),
]


def ours_to_crashmail(tool, root):
    net = os.path.join(root, "ournet") + "/"
    pkts = os.path.join(root, "packets") + "/"
    os.makedirs(net)
    os.makedirs(pkts)
    base = ["-main", "2:999/1", "-netmail", net, "-packets", pkts]
    numbers = []
    for i, (o, d, fr, to, subj, attr, text) in enumerate(OURS):
        tf = os.path.join(root, f"text{i}")
        open(tf, "wb").write(text)
        rc, out, err = run([tool] + base + ["write", o, d, fr, to, subj, hex(attr), tf])
        check(rc == 0, f"write {subj}: {err}")
        numbers.append(os.path.basename(out.strip()).split(".")[0])
    originals = by_subject(net)
    rc, out, err = run([tool] + base + ["-password", "SECRET", "pack", "2:999/2"] + numbers)
    check(rc == 0 and out.strip(), f"pack: rc {rc} {err}")
    pkt = out.strip()
    check(re.search(rb"\x01[^\r\n\0]*\r\n", open(pkt, "rb").read()) is None,
          "kludge lines in the packet end in CR alone")

    cm = os.path.join(root, "cm")
    prefs = crashmail_prefs(cm, ["2:999/2"], "2:999/1", "SECRET")
    shutil.copy(pkt, os.path.join(cm, "inb"))
    rc, out, err = toss(prefs)  # with the packet password checked
    log = open(os.path.join(cm, "crashmail.log")).read()
    print(out)
    check(rc == 0, f"crashmail exit {rc}")
    check(f"Imported messages:{len(OURS):7d}" in out, "crashmail imported every message")
    check("Bad messages:      0" in out, "crashmail found no bad message")
    check(not os.listdir(os.path.join(cm, "inb")), "crashmail took the packet")
    check(not os.listdir(os.path.join(cm, "bad")), "nothing in crashmail's bad area")
    check("password" not in log.lower() or "wrong" not in log.lower(), "password accepted")

    tossed = by_subject(os.path.join(cm, "netmail"))
    check(len(tossed) == len(OURS), f"{len(tossed)} messages tossed of {len(OURS)}")
    for subj, o in originals.items():
        # A file attach goes out with the paths taken off its subject.
        want_subj = subj
        if o["attr"] & 0x0010:
            want_subj = b" ".join(w.replace(b"\\", b"/").rsplit(b"/", 1)[-1]
                                  for w in subj.split()) + b" "
        t = tossed.get(want_subj)
        check(t is not None, f"{want_subj!r} tossed")
        if t is None:
            continue
        for k in ("from", "to", "date", "orig", "dest", "body"):
            check(t[k] == o[k], f"{subj!r}: {k} {t[k]!r} != {o[k]!r}")
        # The date as a tosser reads it: two-digit year, written just now.
        try:
            when = datetime.datetime.strptime(t["date"].decode("latin-1"), "%d %b %y  %H:%M:%S")
            check(abs(when - datetime.datetime.now()) < datetime.timedelta(days=2),
                  f"{subj!r}: date {t['date']!r} read as {when}")
        except ValueError:
            check(False, f"{subj!r}: date {t['date']!r} not in the standard form")
        # Local stays here; crashmail marks what it imported as sent.
        check(t["attr"] & ~0x0008 == o["attr"] & ~0x0100,
              f"{subj!r}: attributes {t['attr']:#06x} != {o['attr']:#06x}")
        check(t["kludges"].get("Via", "").startswith("Via 2:999/1 @"), f"{subj!r}: Via line")


def hand_packet(path, orig, dest, messages):
    """A type 2+ packet; messages are (orig_net, orig_node, dest_net, dest_node, attr,
    date, to, from, subject, text)."""
    oz, onet, onode, opt = orig
    dz, dnet, dnode, dpt = dest
    h = struct.pack("<12H", onode, dnode, 2026, 11, 17, 4, 13, 36, 0, 2, onet, dnet)
    h += bytes([0xFE, 1]) + b"\0" * 8
    h += struct.pack("<4H", oz, dz, 0, 0x0100) + bytes([0, 0])
    h += struct.pack("<5H", 1, oz, dz, opt, dpt) + b"\0" * 4
    assert len(h) == 58
    body = b""
    for (on, onode_, dn, dnode_, attr, date, to, fr, subj, text) in messages:
        body += struct.pack("<7H", 2, onode_, dnode_, on, dn, attr, 0)
        body += date + b"\0" + to + b"\0" + fr + b"\0" + subj + b"\0" + text + b"\0"
    open(path, "wb").write(h + body + b"\0\0")


def theirs_to_ours(tool, root):
    src = os.path.join(root, "src")
    os.makedirs(src)
    # crashwrite, one packet per call (it names packets by the second).
    writes = [
        ("Bob B", "2:999/2", "Alice A", "2:999/1", "node to node", []),
        ("Pat P", "2:999/2.3", "Alice A", "2:999/1", "from their point", []),
        ("Carl C", "3:50/7", "Alice A", "2:999/1.7", "other zone to our point", ["FILEATTACH"]),
        ("Bob B", "2:999/2", "Alice A", "2:999/1", "without msgid", ["NOMSGID"]),
    ]
    text = os.path.join(root, "cwtext")
    open(text, "w").write("First line\nSecond line\n\nAfter an empty line\n")
    n = 0
    for fr, fa, to, ta, subj, extra in writes:
        d = os.path.join(root, f"cw{n}")
        os.makedirs(d)
        rc, out, err = run(["crashwrite", "DIR", d, "FROMNAME", fr, "FROMADDR", fa, "TONAME", to,
                            "TOADDR", ta, "SUBJECT", subj, "TEXT", text] + extra)
        check(rc == 0, f"crashwrite {subj}: {err}")
        for p in os.listdir(d):
            shutil.move(os.path.join(d, p), os.path.join(src, f"{n:08x}.pkt"))
            n += 1
    # Made by hand: several messages in one packet, texts crashwrite cannot make.
    hand_packet(os.path.join(src, "hand0001.pkt"), (2, 999, 2, 0), (2, 999, 1, 0), [
        (999, 2, 999, 1, 0x0001, b"01 Jan 26  00:00:00", b"Alice A", b"Bob B", b"by hand one",
         b"\x01MSGID: 2:999/2 00000001\r\x01FLAGS DIR\rDirect mail\rwith CR line ends\r"),
        (999, 2, 999, 1, 0x0001, b"01 Jan 26  00:00:01", b"Alice A", b"Bob B", b"by hand two",
         b"\x01MSGID: 2:999/2 00000002\r" + "8-bit: \xe5\xe4\xf6\r".encode("latin-1")),
        (999, 2, 999, 1, 0x0001, b"01 Jan 26  00:00:02", b"Alice A", b"Bob B", b"by hand three",
         b"\x01INTL 2:999/1 2:999/2\r" + b"x" * 30000 + b"\r"),
    ])

    ours = os.path.join(root, "ours")
    net = os.path.join(ours, "netmail") + "/"
    inb = os.path.join(ours, "inb") + "/"
    os.makedirs(net)
    shutil.copytree(src, inb)
    rc, out, err = run([tool, "-main", "2:999/1", "-aka", "2:999/1.7", "-netmail", net,
                        "-inbound", inb, "unpack"])
    print(err)
    check(rc == 0 and out.strip() == "7", f"our unpacker stored {out.strip()} of 7: {err}")
    check(not os.listdir(inb), "our unpacker took every packet")

    # A netmail folder with no number left is a failure, and the packet waits whole.
    full = os.path.join(ours, "fullnet") + "/"
    os.makedirs(full)
    open(os.path.join(full, "65535.MSG"), "wb").close()
    shutil.copy(os.path.join(src, "hand0001.pkt"), inb)
    rc, out, err = run([tool, "-main", "2:999/1", "-netmail", full, "-inbound", inb, "unpack"])
    check(rc != 0 and out.strip() == "0", f"a full netmail folder is reported: {rc} {out!r}")
    check(os.listdir(inb) == ["hand0001.pkt"], f"the packet waits whole: {os.listdir(inb)}")
    os.remove(os.path.join(inb, "hand0001.pkt"))

    cm = os.path.join(root, "cmref")
    prefs = crashmail_prefs(cm, ["2:999/1", "2:999/1.7"], "2:999/2", "")
    for p in os.listdir(src):
        shutil.copy(os.path.join(src, p), os.path.join(cm, "inb"))
    rc, out, err = toss(prefs, nosecurity=True)
    check(rc == 0 and "Bad messages:      0" in out, f"crashmail reference toss: {out}")

    mine = by_subject(net)
    ref = by_subject(os.path.join(cm, "netmail"))
    check(len(mine) == 7 and len(ref) == 7, f"{len(mine)} ours, {len(ref)} crashmail's")
    for subj, r in ref.items():
        m = mine.get(subj)
        check(m is not None, f"{subj!r} unpacked by ours")
        if m is None:
            continue
        for k in ("from", "to", "date", "orig", "dest", "body"):
            check(m[k] == r[k], f"{subj!r}: {k} {m[k]!r} != {r[k]!r}")
        # crashmail marks imported mail sent; ours clears crash.
        check(m["attr"] == r["attr"] & ~0x000A, f"{subj!r}: attributes {m['attr']:#06x} "
                                                  f"!= {r['attr']:#06x}")
        for k in ("MSGID", "INTL", "FMPT", "TOPT", "FLAGS"):
            check(m["kludges"].get(k) == r["kludges"].get(k), f"{subj!r}: kludge {k}")


def main():
    tool = os.path.abspath(sys.argv[1])
    if not shutil.which("crashmail") or not shutil.which("crashwrite"):
        print("crashmail is not installed (apt-get install crashmail)")
        return SKIP
    root = tempfile.mkdtemp(prefix="qzcm")
    try:
        ours_to_crashmail(tool, os.path.join(root, "a"))
        theirs_to_ours(tool, os.path.join(root, "b"))
    finally:
        if failures or os.environ.get("QZ_KEEP"):
            print("kept for inspection:", root)
        else:
            shutil.rmtree(root)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
