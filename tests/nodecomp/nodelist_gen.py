#!/usr/bin/env python3
"""Writes a test set for the nodelist compiler into a directory:

  SETUP.QZ        the configuration record with the fields the compiler reads
  QZNC.CTL        the control file
  nl/NODELIST.130 the newest daily nodelist (NODELIST.123 and NODELIST.ZIP beside it)
  nl/REGION9.LST  a second nodelist whose zone comes from its control line
  nl/POINTS.PNT   a point list with Boss lines with and without a zone
  nl/POINT24.007  a daily point list chosen by a wildcard

The lists are in the network's format: CRLF lines, a ";A" header, an end-of-file
^Z. They hold zones, regions, hosts, hubs with nodes, Pvt nodes with
"-Unpublished-", Hold and Down nodes, plain nodes, lower-case keywords, a "Point"
line, lines with missing fields, a 300-character line, nets above 32767 and an
excluded zone. --entries sets how many system lines the lists hold in all.
"""
import argparse
import os
import random
import struct

FIRST = ["Ann", "Bob", "Carl", "Dora", "Eve", "Fritz", "Gina", "Hugo", "Ines", "Jan",
         "Karla", "Luis", "Mia", "Nils", "Olga", "Pere", "Quim", "Rosa", "Sven", "Tea"]
LAST = ["Smith", "Garcia", "Mueller", "Rossi", "Dubois", "Novak", "Jensen", "Silva",
        "Kowalski", "Brown", "Lopez", "Weber", "Bianchi", "Moreau", "Horvat"]


def setup_record(root, main_address="2:250/1.0", name_index=True, names_as_written=False):
    rec = bytearray(12335)

    def text(off, s):
        b = s.encode("latin-1")
        rec[off:off + len(b)] = b

    text(0, "PBrenko")
    text(8, "010795")
    text(143, main_address)
    text(1061, os.path.join(root, ""))
    text(1361, os.path.join(root, "nl", ""))
    struct.pack_into("<H", rec, 11200, 1 if name_index else 0)
    struct.pack_into("<H", rec, 11385, 1 if names_as_written else 0)
    return bytes(rec)


class ListWriter:
    def __init__(self, rng):
        self.rng = rng
        self.lines = []
        self.systems = 0

    def raw(self, text):
        self.lines.append(text)

    def sysop(self):
        r = self.rng.random()
        first, last = self.rng.choice(FIRST), self.rng.choice(LAST)
        if r < 0.05:
            return last                      # no underscore
        if r < 0.08:
            return f"{first}_{last}_Jr"      # two underscores
        if r < 0.10:
            return f"{first}_{last}_" + "X" * 40  # longer than the keys keep
        return f"{first}_{last}"

    def system(self, keyword, number, phone=None, flags="CM,XA,V34"):
        name = f"Sys_{keyword or 'node'}_{number}"
        phone = phone or f"{self.rng.randint(1, 99)}-{self.rng.randint(100, 999)}-{number:04d}"
        self.raw(f"{keyword},{number},{name},Town_{number % 97},{self.sysop()},{phone},33600,{flags}")
        self.systems += 1

    def data(self):
        return ("\r\n".join(self.lines) + "\r\n").encode("latin-1") + b"\x1a"


def nodelist(rng, entries):
    w = ListWriter(rng)
    w.raw(";A FidoNet Nodelist for Friday, December 5, 2025 -- Day number 130 : 12345")
    w.raw(";S")
    w.raw(";A")
    # Zone 4 is excluded: its lines come on top of the entries asked for.
    zones = [(1, 0.2), (4, 0.05), (2, 0.55), (3, 0.25)]
    for zone, share in zones:
        budget = int(entries * share)
        w.system("Zone", zone)
        if zone == 2:
            # The special lines, once.
            w.raw(";S lines with missing fields follow")
            w.raw(",1,Short_Line,Town,Some_One,1-2-3")          # no speed, no flags
            w.raw("Hub,77")                                    # number without comma
            w.raw("")                                          # an empty line
            w.raw("   ;S an indented comment")
            w.system("", 2, flags="CM," + "X" * 270)           # a 300-character line
            w.raw("Point,5,Not_Here,Town,A_B,1-1-1,300,CM")   # not supported in nodelists
            w.system("region", 3)                              # lower case: a node
            w.system("pvt", 4, phone="-Unpublished-")          # lower case: still Pvt
            w.system("HOLD", 6)
            w.system("Down", 7)
            w.raw("Region,29")                                 # no comma after the number
        # Zone 3 soon has nets above 32767.
        net = 32000 if zone == 3 else 100 * zone
        while budget > 0:
            kind = rng.random()
            if kind < 0.1:
                w.system("Region", net)
            else:
                w.system("Host", net)
            nodes = rng.randint(20, 200)
            hub = 0
            for n in range(1, nodes + 1):
                r = rng.random()
                if n % 40 == 1:
                    hub = n
                    w.system("Hub", n)
                elif r < 0.05:
                    w.system("Pvt", n, phone="-Unpublished-")
                elif r < 0.08:
                    w.system("Hold", n)
                elif r < 0.10:
                    w.system("Down", n)
                else:
                    w.system("", n)
                budget -= 1
            budget -= 1
            net += rng.randint(1, 3) if zone != 3 else rng.randint(300, 900)
    return w


def second_nodelist(rng):
    # Its control line gives zone 9; the list has no Zone line of its own.
    w = ListWriter(rng)
    w.raw(";A Regional list")
    w.system("Host", 500)
    for n in range(1, 30):
        w.system("", n)
    return w


def pointlist(rng, points):
    w = ListWriter(rng)
    w.raw(";A Point list")
    # Points before any Boss line belong to the boss of the control line.
    for p in range(1, 4):
        w.system("", p)
    bosses = 0
    while w.systems < points:
        bosses += 1
        node = 100 + bosses
        if bosses % 3 == 0:
            w.raw(f"Boss,2:{250 + bosses % 5}/{node}")
        elif bosses % 3 == 1:
            w.raw(f"Boss,{250 + bosses % 5}/{node}")     # the zone stays
        else:
            w.raw(f"Boss,1:{100 + bosses % 7}/{node}")
        for p in range(1, rng.randint(2, 12)):
            w.system("Point" if p % 5 == 0 else "", p)
        if bosses == 2:
            w.raw(",9,Bad_Point,Town,Some_One")  # fields missing: a warning
    return w


def write_set(root, entries, seed=1, names_as_written=False, name_index=True):
    rng = random.Random(seed)
    os.makedirs(os.path.join(root, "nl"), exist_ok=True)
    with open(os.path.join(root, "SETUP.QZ"), "wb") as f:
        f.write(setup_record(root, name_index=name_index, names_as_written=names_as_written))
    points = max(10, entries // 20)
    lists = {
        "NODELIST.130": nodelist(rng, int((entries - points - 30) / 0.95)),
        "NODELIST.123": nodelist(random.Random(seed + 1), 50),
        "NODELIST.ZIP": None,
        "REGION9.LST": second_nodelist(rng),
        "POINTS.PNT": pointlist(rng, points // 2),
        "POINT24.007": pointlist(rng, points - points // 2),
        "POINT24.003": pointlist(rng, 5),
    }
    for name, w in lists.items():
        with open(os.path.join(root, "nl", name), "wb") as f:
            f.write(w.data() if w else b"PK\x03\x04 not a list")
    ctl = [
        "; Nodelist compiler control file",
        "exclude 4",
        "Nodelist NODELIST.*        ; the newest daily list",
        "Phone 2:250/5 555-1234",
        "Pointlist POINTS.PNT 2:250/100",
        "Nodelist MISSING.*",
        "Nodelist REGION9.LST 9:0/0",
        "\tPOINTLIST\tpoint24.???",
        "Pointlist",
        "Pointlist POINT24.0??        ; not a daily pattern: taken as it stands",
        "Exclude 0 300 -1 x",
        "DIAL 9W/ 00",
        "34- /",
        "END",
        "Nodelist ignored.lst ; a last line without a line end",
    ]
    with open(os.path.join(root, "QZNC.CTL"), "wb") as f:
        f.write(("\r\n".join(ctl)).encode("latin-1"))
    return sum(w.systems for w in lists.values() if w)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dir")
    ap.add_argument("--entries", type=int, default=40000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--names-as-written", action="store_true")
    ap.add_argument("--no-name-index", action="store_true")
    a = ap.parse_args()
    n = write_set(os.path.abspath(a.dir), a.entries, a.seed, a.names_as_written, not a.no_name_index)
    print(f"{n} system lines written")


if __name__ == "__main__":
    main()
