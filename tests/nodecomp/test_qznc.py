#!/usr/bin/env python3
"""qznc as a whole program, on generated lists, against nodelist_model.py.

usage: test_qznc.py QZNC CASE   (CASE: one of the names in CASES)
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nodelist_gen  # noqa: E402
import nodelist_model  # noqa: E402

FE = b"\xfe"
QZNC = None


def run(root, args=(), stdin=b"", env_extra=None, qz=None):
    env = dict(os.environ)
    env.pop("TASK", None)
    env["QZ"] = qz if qz is not None else root
    # The console shows the code page in the locale's character set: under UTF-8
    # every byte comes back, so the transcript is compared in the code page.
    env.pop("LC_ALL", None)
    env["LC_CTYPE"] = "C.UTF-8"
    env.update(env_extra or {})
    p = subprocess.run([QZNC, *args], input=stdin, capture_output=True, env=env, timeout=120)
    return p.returncode, p.stdout.decode("utf-8").encode("cp437")


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def check(cond, msg):
    if not cond:
        fail(msg)


def same_transcript(got, want):
    got = re.sub(rb"compile time \d\d:\d\d\n", b"compile time 00:00\n", got)
    if got == want:
        return
    # Show where they part.
    i = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
    fail("console differs at byte %d:\n  got:  %r\n  want: %r" % (i, got[max(0, i - 80):i + 80],
                                                                   want[max(0, i - 80):i + 80]))


def check_indexes(root, model):
    nl = os.path.join(root, "nl")
    node, levels, _ = nodelist_model.read_index(os.path.join(nl, "TSRON.NDX"))
    want = model.index_order(model.node_keys)
    check(len(node) == len(want), "node index holds %d keys, expected %d" % (len(node), len(want)))
    check(node == want, "node index differs from the expected keys")
    names, _, size = nodelist_model.read_index(os.path.join(nl, "QZNAMES.NDX"))
    want = model.index_order(model.name_keys)
    check(names == want, "name index differs from the expected keys")
    if not model.name_index:
        check(size == 1030, "name index not left empty")
    file_map = open(os.path.join(nl, "FILEIDX.QZX"), "rb").read()
    check(file_map == bytes(model.file_map), "FILEIDX.QZX: %r, expected %r" % (file_map, bytes(model.file_map)))
    return node, names, file_map, levels


def check_read_back(root, node, names, file_map, as_written):
    """Every record position is the start of a line whose own fields agree with
    its key: the number for node keys, the sysop for name keys."""
    nl = os.path.join(root, "nl")
    files = {}
    for line in file_map.splitlines():
        name, number = line.rsplit(b" ", 1)
        path = os.path.join(nl.encode(), name)
        if os.path.exists(path):  # a name kept in the map although it could not be opened
            files[int(number)] = open(path, "rb").read()

    def line_at(data, pos):
        check(pos == 0 or data[pos - 1:pos] == b"\n", "record position %d is not a line start" % pos)
        return data[pos:data.index(b"\n", pos)].rstrip(b"\r").lstrip(b" ")

    addr_rx = re.compile(rb"([ZONP])(-?\d+):(-?\d+)/(-?\d+)(?:\.(\d+))? (\d+) (\d+) (.)$")
    for key, pos in node:
        m = addr_rx.match(key)
        check(m, "odd node key %r" % key)
        kind, zone, net, nodeno, point, fileno = m.group(1), *(int(x) if x else None for x in m.group(2, 3, 4, 5, 6))
        fields = line_at(files[fileno], pos).split(b",")
        number = nodelist_model.u16(nodelist_model.c_atoi(fields[1]))
        if kind == b"P":
            expect = point
        elif fields[0].lower() == b"zone":
            expect = zone
        elif fields[0] == b"Region" or fields[0].lower() == b"host":
            expect = net
        else:
            expect = nodeno
        check(number == nodelist_model.u16(expect), "key %r reads back the line %r" % (key, fields))
    # Name keys: the line at the position has the sysop the key was made of.
    for key, pos in names:
        name, address = key.rsplit(b" ", 1)
        hits = []
        for data in files.values():
            if pos < len(data) and (pos == 0 or data[pos - 1:pos] == b"\n"):
                f = data[pos:data.index(b"\n", pos)].rstrip(b"\r").lstrip(b" ").split(b",")
                if len(f) > 4 and nodelist_model.name_key(f[4], address, as_written) == key:
                    hits.append(f)
        check(hits, "name key %r at %d reads back no line with its sysop" % (key, pos))


def big_list(tmp):
    root = os.path.join(tmp, "qz")
    n = nodelist_gen.write_set(root, 40000, seed=1)
    check(n >= 40000 - 100, "generator wrote only %d systems" % n)
    code, out = run(root)
    check(code == 0, "exit code %d" % code)
    model = nodelist_model.Compiler(root).run()
    same_transcript(out, bytes(model.out))
    node, names, file_map, levels = check_indexes(root, model)
    check(levels >= 3, "a node index of 40,000 keys has only %d levels" % levels)
    check(len(names) >= 40000, "only %d entries" % len(names))
    check_read_back(root, node, names, file_map, False)
    # The special lines made it as the rules say.
    keys = {k for k, _ in node}
    for k in [b"Z00002:00002/00000 0 0 Z", b"N00002:00002/00000 0 0 Z",
              # Under the Hub line that has no fields but still names the hub:
              b"N00002:00002/00002 0 77 @",   # the 300-character line
              b"N00002:00002/00003 0 77 @",   # lower-case region is a node
              b"N00002:00002/00004 0 77 P",   # lower-case pvt
              b"N00002:00002/00006 0 77 L", b"N00002:00002/00007 0 77 D"]:
        check(k in keys, "missing key %r" % k)
    check(any(k.startswith(b"N00003:-") for k in keys), "no net above 32767 in zone 3")
    check(not any(k[1:6] == b"00004" for k in keys), "keys of the excluded zone 4")
    check(not any(k.startswith(b"N00002:00002/00077") for k in keys),
          "the Hub line without fields made an entry")
    check(b"! POINT keyword in NODELIST is not supported\n" in out, "no Point message")
    check(b"? Unable to find '" in out and b"Error at line 9 ( short )" in out, "control-line messages")


def small_variants(tmp):
    # Quiet, first names first, no name index; a list chosen among daily files.
    for args, as_written, name_index in [(["/q"], True, True), (["-Q"], False, False)]:
        root = os.path.join(tmp, "v%d%d" % (as_written, name_index))
        nodelist_gen.write_set(root, 3000, seed=5, names_as_written=as_written, name_index=name_index)
        code, out = run(root, args)
        check(code == 0, "exit code %d" % code)
        check(b"Adding" not in out, "quiet run shows progress")
        model = nodelist_model.Compiler(root, quiet=True).run()
        same_transcript(out, bytes(model.out))
        node, names, file_map, _ = check_indexes(root, model)
        if name_index:
            check_read_back(root, node, names, file_map, as_written)
        else:
            check(b"Creating name index" not in out, "second pass without the switch")
    # A /Q that is not alone is not the quiet option.
    code, out = run(root, ["/QX"])
    check(code == 0 and b"Adding" in out, "/QX taken as quiet")


def task_paths(tmp):
    # QZ and the main path carry $TASK$; the list directory does not.
    root = os.path.join(tmp, "t")
    nodelist_gen.write_set(os.path.join(root, "cfg3"), 500, seed=9)
    cfg = os.path.join(root, "cfg3")
    rec = bytearray(open(os.path.join(cfg, "SETUP.QZ"), "rb").read())
    main = os.path.join(root, "cfg$TASK$", "").encode()
    rec[1061:1111] = main.ljust(50, b"\0")
    open(os.path.join(cfg, "SETUP.QZ"), "wb").write(rec)
    code, out = run(root, qz=os.path.join(root, "cfg$TASK$"), env_extra={"TASK": "3"})
    check(code == 0, "exit code %d: %r" % (code, out[-300:]))
    check(b"Loading cfg file from '%s/SETUP.QZ'" % cfg.encode() in out, "SETUP.QZ path not expanded")
    model = nodelist_model.Compiler(os.path.join(root, "cfg$TASK$"), task="3").run()
    same_transcript(out, bytes(model.out))
    check_indexes(cfg, model)


def missing_files(tmp):
    root = os.path.join(tmp, "m")
    nodelist_gen.write_set(root, 200)
    os.remove(os.path.join(root, "QZNC.CTL"))
    code, out = run(root)
    want = FE + b" Fatal error: Unable to open '%s/QZNC.CTL'\n\n" % root.encode()
    check(code == 3 and out.endswith(want), "missing QZNC.CTL: %d %r" % (code, out[-200:]))
    empty = os.path.join(tmp, "nothing")
    os.makedirs(empty)
    code, out = run(empty)
    want = FE + b" Fatal error: Unable to open '%s/SETUP.QZ'\n\n" % empty.encode()
    check(code == 3 and out.endswith(want), "missing SETUP.QZ: %d %r" % (code, out[-200:]))
    # Indexes that cannot be created end the run with code 1 (after the alarm).
    nodir = os.path.join(tmp, "nodir")
    nodelist_gen.write_set(nodir, 200)
    shutil.rmtree(os.path.join(nodir, "nl"))
    code, out = run(nodir)
    want = b"\n  ERROR ABRIENDO / CERRANDO EL FICHERO  - Posicion: 0\n\nPrograma abortado\n\n"
    check(code == 1 and out.endswith(want), "index not created: %d %r" % (code, out[-200:]))
    # A list-file map that cannot be written whole.
    full = os.path.join(tmp, "full")
    nodelist_gen.write_set(full, 200)
    # (the map is written under a name of its own until it is whole)
    os.symlink("/dev/full", os.path.join(full, "nl", "FILEIDX.QZX.qz-new"))
    code, out = run(full)
    want = FE + b" Fatal error: error escribiendo en el fichero QZX\n\n"
    check(code == 3 and out.endswith(want), "map not written: %d %r" % (code, out[-200:]))
    # A short SETUP.QZ is only warned about.
    short = os.path.join(tmp, "short")
    nodelist_gen.write_set(short, 200)
    data = open(os.path.join(short, "SETUP.QZ"), "rb").read()
    open(os.path.join(short, "SETUP.QZ"), "wb").write(data[:11300])
    code, out = run(short)
    check(code == 0 and b"expected 12335 bytes, read 11300\n" in out, "short SETUP.QZ: %r" % out[-300:])
    same_transcript(out, bytes(nodelist_model.Compiler(short).run().out))


def bad_lists(tmp):
    """Empty lists, a list of one ^Z, and binary garbage: the compile goes on and
    gives exactly what the rules give, never a crash."""
    rng = random.Random(3)
    for kind in ("empty", "eof-only", "garbage", "garbage-lines"):
        root = os.path.join(tmp, kind)
        nodelist_gen.write_set(root, 300)
        nl = os.path.join(root, "nl")
        if kind == "empty":
            data = b""
        elif kind == "eof-only":
            data = b"\x1a"
        elif kind == "garbage":
            data = bytes(rng.randrange(256) for _ in range(200000))
        else:
            alphabet = b"Zone,Host,Hub,Pvt,Boss,Point,12345:/_\r\n\0\x1a \xfe"
            data = bytes(rng.choice(alphabet) for _ in range(200000))
        for name in ("NODELIST.130", "POINTS.PNT", "POINT24.007"):
            open(os.path.join(nl, name), "wb").write(data)
        code, out = run(root)
        check(code == 0, "%s: exit code %d" % (kind, code))
        model = nodelist_model.Compiler(root).run()
        same_transcript(out, bytes(model.out))
        check_indexes(root, model)
        if kind == "empty":
            check(b"NODELIST.130 ( 0 systems )" in out, "empty list not reported with 0 systems")


def confirm(tmp):
    root = os.path.join(tmp, "c")
    nodelist_gen.write_set(root, 200)
    nl = os.path.join(root, "nl")
    code, out = run(root, ["/C"], stdin=b"n")
    check(code == 0 and out == b"Tessaron/2 Nodelist compiler V 1.03\n\n\n" + FE + b"  Compile nodelist? (y/n) ",
          "answer n: %d %r" % (code, out))
    check(not os.path.exists(os.path.join(nl, "TSRON.NDX")), "answer n touched the indexes")
    code, out = run(root, ["-c"], stdin=b"x\x1b[Ay")
    check(code == 0 and FE + b"  Compile nodelist? (y/n) \n" + FE + b" Press ESC to stop" in out,
          "answer y: %r" % out[:200])
    check(os.path.exists(os.path.join(nl, "TSRON.NDX")), "answer y compiled nothing")


CASES = {f.__name__: f for f in (big_list, small_variants, task_paths, missing_files, bad_lists, confirm)}


def main():
    global QZNC
    QZNC = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="qznc")
    try:
        CASES[sys.argv[2]](tmp)
    finally:
        shutil.rmtree(tmp)
    print("ok")


if __name__ == "__main__":
    main()
