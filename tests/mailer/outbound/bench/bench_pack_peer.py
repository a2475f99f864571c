#!/usr/bin/env python3
"""The netmail scan, packet and booking as sent of ours (bench_pack --run) against
crashmail SCAN on the same folder of messages, in alternating pairs; prints each
one's median CPU and wall seconds and the median of the pairwise CPU ratios.

crashmail reads only lower-case names (n.msg); ours is run on the names it writes
itself (n.MSG) and, in a row of its own, on the lower-case copy.
Usage: bench_pack_peer.py BUILD_BIN [--messages N] [--pairs P]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

PREFS = """SYSOP "Sysop"
LOGFILE "{r}/crashmail.log"
LOGLEVEL 3
DEFAULTZONE 2
INBOUND "{r}/inb"
OUTBOUND "{r}/outb"
TEMPDIR "{r}/tmp"
CREATEPKTDIR "{r}/tmp"
PACKETDIR "{r}/outb"
STATSFILE "{r}/stats"
AKA 2:999/1
DOMAIN "fidonet"
NODE 2:999/2 "" ""
ROUTE "*:*/*.*" "2:999/2" 2:999/1
NETMAIL "NETMAIL" 2:999/1 MSG "{r}/net"
AREA "BAD" 2:999/1 MSG "{r}/bad"
"""


def timed(cmd, cwd):
    """CPU (user + system) and wall seconds of one run; exits on failure."""
    import time
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.read()
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed: {out.decode(errors='replace')}")
    return ru.ru_utime + ru.ru_stime, wall


def fresh(master, work, lower):
    shutil.rmtree(work, ignore_errors=True)
    for d in ("net", "out", "inb", "outb", "tmp", "bad"):
        os.makedirs(os.path.join(work, d))
    for name in os.listdir(os.path.join(master, "net")):
        shutil.copy(os.path.join(master, "net", name),
                    os.path.join(work, "net", name.lower() if lower else name))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("--messages", type=int, default=10000)
    ap.add_argument("--pairs", type=int, default=7)
    a = ap.parse_args()
    bench = os.path.join(os.path.abspath(a.bin), "bench_pack")
    crashmail = shutil.which("crashmail")
    if not crashmail:
        sys.exit("crashmail is not installed (apt-get install crashmail)")
    root = tempfile.mkdtemp(prefix="qzpp")
    try:
        master = os.path.join(root, "master")
        subprocess.run([bench, "--write", master, str(a.messages)], check=True)
        rows = {"ours": [], "ours, n.msg": [], "crashmail SCAN": []}
        ratios = []
        for _ in range(a.pairs):
            work = os.path.join(root, "w")
            fresh(master, work, False)
            ours = timed([bench, "--run", work], work)
            fresh(master, work, True)
            ours_lower = timed([bench, "--run", work], work)
            fresh(master, work, True)
            with open(os.path.join(work, "prefs"), "w") as f:
                f.write(PREFS.format(r=work))
            peer = timed([crashmail, "SETTINGS", "prefs", "SCAN"], work)
            if not os.listdir(os.path.join(work, "outb")):
                sys.exit("crashmail exported nothing")
            rows["ours"].append(ours)
            rows["ours, n.msg"].append(ours_lower)
            rows["crashmail SCAN"].append(peer)
            ratios.append(ours[0] / peer[0])
        print(f"{a.messages} messages, {a.pairs} pairs, medians")
        print(f"{'job':<20}{'cpu s':>8}{'wall s':>8}")
        for name, runs in rows.items():
            print(f"{name:<20}{statistics.median(r[0] for r in runs):8.3f}"
                  f"{statistics.median(r[1] for r in runs):8.3f}")
        print(f"ratio ours/crashmail, cpu: {statistics.median(ratios):.2f}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
