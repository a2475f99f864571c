#!/usr/bin/env python3
"""Every benchmark against its peer, printed as one table: job, ours, peer, ratio.

Not a test, and CI does not run it: it prints figures. Run through scripts/bench.sh.

    scripts/bench.sh [--build DIR] [--quick] [--pairs N] [--only WORD[,WORD...]]
                     [--peer-root DIR]
    scripts/bench.sh --selftest

Each row runs ours and the peer in pairs, alternating (ours, peer, ours, peer...);
the figures are the medians of each side and the ratio is the median of the
pairwise ratios ours / peer (for cps higher is better, for the rest lower).
The Zmodem transfers are paced by the line, so each pair runs side by side, each
end on a modem of its own, in one run of the Zmodem rig. Times are CPU seconds
(user and system, from the kernel's count of each program) where the job is not
bound by the line, wall seconds where the row says so.

--quick     fewer pairs and smaller sizes: a run of a few minutes
--pairs N   pairs a row (5 by default, 3 with --quick)
--only      the sections whose name holds one of the words: zmodem, netmail,
            nodeindex, idle, pace
--build     the build folder (build beside scripts/ by default)
--peer-root where peers unpacked from their packages are (DIR/usr/bin, DIR/sbin...)
--selftest  parses each rig's output from a canned sample; runs nothing
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "mailer", "outbound"))
from crashmail_peer import crashmail_prefs  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ZM_BENCH = os.path.join(ROOT, "tests", "mailer", "line", "zmodem", "bench.py")
QZNC_BENCH = os.path.join(ROOT, "tests", "nodecomp", "bench", "bench_qznc.sh")
IDLE_BENCH = os.path.join(ROOT, "tests", "mailer", "programs", "idle_bench.py")
PACE_BENCH = os.path.join(ROOT, "tests", "tools", "vmodem", "bench_pace.py")
NOT_INSTALLED = "not installed"


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def paired(pairs):
    """The row's figures from (ours, peer) pairs: each median and the median ratio."""
    ours = median(o for o, _ in pairs)
    peer = median(p for _, p in pairs)
    ratio = median(o / p for o, p in pairs if o is not None and p)
    return ours, peer, ratio


class Table:
    def __init__(self):
        self.rows = []

    def add(self, job, pairs, fmt, unit=""):
        ours, peer, ratio = paired(pairs)
        show = lambda v: (fmt % v + unit) if v is not None else "failed"
        n = sum(1 for o, p in pairs if o is not None and p is not None)
        self.rows.append((job, show(ours), show(peer),
                          "%.2f" % ratio if ratio is not None else "-", str(n)))

    def add_alone(self, job, values, fmt, unit="", peer=NOT_INSTALLED):
        """A row whose peer is missing: our figure alone."""
        ours = median(values)
        self.rows.append((job, fmt % ours + unit if ours is not None else "failed", peer, "-",
                          str(len([v for v in values if v is not None]))))

    def text(self):
        head = ("job", "ours", "peer", "ratio", "pairs")
        widths = [max(len(r[i]) for r in self.rows + [head]) for i in range(5)]
        out = []
        for r in [head] + self.rows:
            out.append("  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                 for i, (c, w) in enumerate(zip(r, widths))))
        return "\n".join(out)


def measured(cmd, out_path=None, **kw):
    """Runs cmd to its end: (exit code, wall s, CPU s, peak RSS in KB, output)."""
    # The peak RSS comes from time(1): a child forked from this interpreter would
    # start its count at the interpreter's size.
    rss_path = (out_path or os.path.join(tempfile.gettempdir(), "qzbench")) + ".rss"
    out = open(out_path, "wb") if out_path else subprocess.DEVNULL
    t0 = time.monotonic()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_path] + cmd, stdout=out,
                         stderr=subprocess.DEVNULL, **kw)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    text = ""
    if out_path:
        out.close()
        text = open(out_path, "rb").read().decode("latin-1")
    try:
        rss = int(open(rss_path).read().split()[-1])
    except (OSError, ValueError, IndexError):
        rss = None
    return p.returncode, wall, ru.ru_utime + ru.ru_stime, rss, text


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- Zmodem

ZM_ROW = re.compile(r"^(\d+)\s+(\S+)\s+(?:FAILED|([0-9.]+)\s+(\d+)\s+[0-9.]+%\s+[0-9.]+%"
                    r"\s+(\S+)\s+(\S+)(?:\s+(\S+))?)\s*$", re.M)


def parse_zmodem(text):
    """{(direction, rate): (cps, send CPU s/MB, recv CPU s/MB, sender's CPU ms/s in the
    middle of the transfer)}; None for a failed run, and for a figure the rig gave none of."""
    num = lambda s: float(s) if s not in (None, "?") else None
    got = {}
    for m in ZM_ROW.finditer(text):
        rate, direction = int(m.group(1)), m.group(2)
        if m.group(3) is None:
            got[(direction, rate)] = None
        else:
            got[(direction, rate)] = (float(m.group(4)), num(m.group(5)), num(m.group(6)),
                                      num(m.group(7)))
    return got


def zmodem_rows(table, runs, size):
    """Rows from runs of the Zmodem rig: each run holds every direction side by side."""
    def pick(run, direction, rate, i):
        v = run.get((direction, rate))
        return v[i] if v else None

    label = "%g MB" % (size / (1 << 20))
    rates = sorted({rate for run in runs for _, rate in run}, reverse=True)
    for rate in rates:
        table.add("Zmodem %s cps at %s: ours->ours vs sz->rz" % (label, format(rate, ",")),
                  [(pick(r, "ours->ours", rate, 0), pick(r, "sz->rz", rate, 0)) for r in runs],
                  "%.0f")
    for rate in rates:
        table.add("Zmodem sender CPU/MB at %s: ours->rz vs sz->rz" % format(rate, ","),
                  [(pick(r, "ours->rz", rate, 1), pick(r, "sz->rz", rate, 1)) for r in runs],
                  "%.3f", " s")
    for rate in rates:
        # Without the start-up, dial and end that the whole count carries.
        table.add("Zmodem sender CPU/s mid-transfer at %s: ours->rz vs sz->rz"
                  % format(rate, ","),
                  [(pick(r, "ours->rz", rate, 3), pick(r, "sz->rz", rate, 3)) for r in runs],
                  "%.3f", " ms")
    for rate in rates:
        table.add("Zmodem receiver CPU/MB at %s: sz->ours vs sz->rz" % format(rate, ","),
                  [(pick(r, "sz->ours", rate, 2), pick(r, "sz->rz", rate, 2)) for r in runs],
                  "%.3f", " s")


def zmodem(table, a):
    size = (128 << 10) if a.quick else (1 << 20)
    runs = []
    for i in range(a.pairs):
        log("zmodem: run %d of %d (%d bytes at 115,200 and 33,600 side by side)"
            % (i + 1, a.pairs, size))
        r = subprocess.run([sys.executable, ZM_BENCH, a.bin, "--size", str(size)],
                           stdout=subprocess.PIPE, text=True)
        runs.append(parse_zmodem(r.stdout))
    zmodem_rows(table, runs, size)


# ---------------------------------------------------------------- netmail

OURS_ADDR, PEER_ADDR = "2:999/1", "2:999/2"


def fresh(path, *subdirs):
    shutil.rmtree(path, ignore_errors=True)
    for d in subdirs or ("",):
        os.makedirs(os.path.join(path, d), exist_ok=True)
    return path


def crashmail_root(path, aka, node):
    fresh(path)
    return crashmail_prefs(path, [aka], node, "", loglevel=1, route=True)


def parse_qznetmail_count(text):
    m = re.match(r"\s*(\d+)\s*$", text)
    return int(m.group(1)) if m else None


def parse_crashmail_imported(text):
    m = re.search(r"Imported messages:\s*(\d+)", text)
    return int(m.group(1)) if m else None


class Netmail:
    """The same messages packed by ours and by crashmail SCAN, and the same packet
    unpacked by ours and tossed by crashmail TOSS into *.MSG."""

    def __init__(self, a, tmp):
        self.tool = os.path.join(a.bin, "qznetmail")
        self.bin = a.bin
        self.tmp = tmp
        text = os.path.join(tmp, "text")
        with open(text, "wb") as f:
            f.write(b"Hello,\r\n\r\nthis is a netmail message of a few lines, about as long as"
                    b" most are.\r\nIt has a second paragraph too.\r\n\r\nRegards\r\n")
        one = fresh(os.path.join(tmp, "one"))
        r = subprocess.run([self.tool, "-main", OURS_ADDR, "-netmail", one + "/", "write",
                            OURS_ADDR, PEER_ADDR, "Sender Name", "Addressee Name",
                            "Subject of the message", "0x0100", text],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.message = open(r.stdout.strip(), "rb").read()

    def folder(self, path, count, ext):
        fresh(path)
        for i in range(1, count + 1):
            with open(os.path.join(path, "%d.%s" % (i, ext)), "wb") as f:
                f.write(self.message)

    def pack_ours(self, count):
        """Packs messages 1..count for the peer node; (wall s, CPU s, RSS KB, packet)."""
        net = os.path.join(self.tmp, "net")
        self.folder(net, count, "MSG")
        pk = fresh(os.path.join(self.tmp, "packets"))
        out = os.path.join(self.tmp, "out")
        rc, wall, cpu, rss, text = measured(
            [self.tool, "-main", OURS_ADDR, "-netmail", net + "/", "-packets", pk + "/", "pack",
             PEER_ADDR] + [str(i) for i in range(1, count + 1)], out)
        pkt = text.strip()
        ok = rc == 0 and pkt and os.path.exists(pkt)
        return (wall, cpu, rss, pkt) if ok else None

    def scan_ours(self, count):
        """The job crashmail SCAN does, on the messages bench_pack writes: the netmail
        scan (its cache made afresh) routing each message, the packet, every message
        booked as sent; (wall s, CPU s, RSS KB)."""
        d = fresh(os.path.join(self.tmp, "job"))
        tool = os.path.join(self.bin, "bench_pack")
        if subprocess.run([tool, "--write", d, str(count)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            return None
        # The same messages for the peer, before ours books them as sent.
        self.job_messages = [open(os.path.join(d, "net", "%d.MSG" % i), "rb").read()
                             for i in range(1, count + 1)]
        rc, wall, cpu, rss, _ = measured([tool, "--run", d], os.path.join(self.tmp, "out"))
        return (wall, cpu, rss) if rc == 0 else None

    def pack_peer(self, count):
        cm = os.path.join(self.tmp, "scan")
        prefs = crashmail_root(cm, OURS_ADDR, PEER_ADDR)
        # crashmail's *.msg areas want the names in lower case.
        net = os.path.join(cm, "netmail")
        for i, m in enumerate(getattr(self, "job_messages", None) or [], 1):
            with open(os.path.join(net, "%d.msg" % i), "wb") as f:
                f.write(m)
        if not getattr(self, "job_messages", None):
            self.folder(net, count, "msg")
        rc, wall, cpu, rss, _ = measured(["crashmail", "SETTINGS", prefs, "SCAN"],
                                         os.path.join(self.tmp, "out"))
        ok = rc == 0 and os.path.exists(os.path.join(cm, "outb", "03e70002.out"))
        return (wall, cpu, rss) if ok else None

    def unpack_ours(self, pkt, count):
        inb = fresh(os.path.join(self.tmp, "inbound"))
        net = fresh(os.path.join(self.tmp, "net"))
        shutil.copy(pkt, inb)
        rc, wall, cpu, rss, text = measured(
            [self.tool, "-main", PEER_ADDR, "-netmail", net + "/", "-inbound", inb + "/",
             "unpack"], os.path.join(self.tmp, "out"))
        return (wall, cpu, rss) if rc == 0 and parse_qznetmail_count(text) == count else None

    def unpack_peer(self, pkt, count):
        cm = os.path.join(self.tmp, "toss")
        prefs = crashmail_root(cm, PEER_ADDR, OURS_ADDR)
        shutil.copy(pkt, os.path.join(cm, "inb"))
        rc, wall, cpu, rss, text = measured(["crashmail", "SETTINGS", prefs, "TOSS"],
                                            os.path.join(self.tmp, "out"))
        return (wall, cpu, rss) if rc == 0 and parse_crashmail_imported(text) == count else None


def keep_packet(pkt, tmp, count):
    """A copy of the packet under its own name: crashmail tosses only names of 8 hex
    digits."""
    return shutil.copy(pkt, fresh(os.path.join(tmp, "packet%d" % count)))


def netmail(table, a):
    if not shutil.which("crashmail"):
        table.rows.append(("netmail pack and unpack", "-", "crashmail " + NOT_INSTALLED, "-",
                           "0"))
        return
    pack_n, unpack_ns = (2000, (2000, 6000)) if a.quick else (10000, (10000, 60000))
    with tempfile.TemporaryDirectory(prefix="qzbench-nm-") as tmp:
        nm = Netmail(a, tmp)
        pairs = []
        packets = {}
        for i in range(a.pairs):
            log("netmail: pack %d messages, pair %d of %d" % (pack_n, i + 1, a.pairs))
            pairs.append((nm.scan_ours(pack_n), nm.pack_peer(pack_n)))
        field = lambda v, i: v[i] if v else None
        job = "scan, route, pack, mark sent %s messages: ours vs crashmail SCAN" % format(
            pack_n, ",")
        table.add(job + ", wall", [(field(o, 0), field(p, 0)) for o, p in pairs], "%.3f", " s")
        table.add(job + ", CPU", [(field(o, 1), field(p, 1)) for o, p in pairs], "%.3f", " s")
        for n in unpack_ns:
            if n not in packets:
                o = nm.pack_ours(n)
                if not o:
                    table.rows.append(("unpack %s netmails" % format(n, ","), "failed (pack)",
                                       "-", "-", "0"))
                    continue
                packets[n] = keep_packet(o[3], tmp, n)
            pairs = []
            for i in range(a.pairs):
                log("netmail: unpack %d messages, pair %d of %d" % (n, i + 1, a.pairs))
                pairs.append((nm.unpack_ours(packets[n], n), nm.unpack_peer(packets[n], n)))
            job = "unpack %s netmails: ours vs crashmail TOSS" % format(n, ",")
            table.add(job + ", wall", [(field(o, 0), field(p, 0)) for o, p in pairs], "%.3f",
                      " s")
            table.add(job + ", CPU", [(field(o, 1), field(p, 1)) for o, p in pairs], "%.3f",
                      " s")
            table.add(job + ", peak RSS", [(field(o, 2) and field(o, 2) / 1024.0,
                                             field(p, 2) and field(p, 2) / 1024.0)
                                            for o, p in pairs], "%.1f", " MB")


# ---------------------------------------------------------------- node index

def parse_qznc(text):
    """bench_qznc.sh's rows: {entries: {column: value}} (None where not installed)."""
    lines = text.splitlines()
    head = next((ln.split() for ln in lines if ln.startswith("entries ")), None)
    got = {}
    if not head:
        return got
    for ln in lines:
        cols = ln.split()
        if len(cols) == len(head) and cols[0].isdigit():
            got[int(cols[0])] = {h: (None if c == "-" else float(c))
                                 for h, c in zip(head[1:], cols[1:])}
    return got


def nodeindex(table, a):
    entries = [20000] if a.quick else [160000]
    log("node index: %s entries, %d pairs" % (entries, a.pairs))
    r = subprocess.run(["bash", QZNC_BENCH, os.path.dirname(a.bin), "--pairs", str(a.pairs),
                        "--entries", " ".join(map(str, entries))],
                       stdout=subprocess.PIPE, text=True)
    got = parse_qznc(r.stdout)
    for n in entries:
        row = got.get(n)
        name = format(n, ",")
        if not row:
            table.rows.append(("node index, %s entries" % name, "failed", "-", "-", "0"))
            continue
        table.rows.append(("node index, %s entries, CPU: qznc vs sort(1) of the keys" % name,
                           "%.0f ms" % row["qznc_ms"], "%.0f ms" % row["sort1_ms"],
                           "%.2f" % row["ratio_sort"], str(int(row["pairs"]))))
        if row["ifindex_ms"] is None:
            table.rows.append(("node index of the nodelist, %s lines, CPU: qznc vs ifindex"
                               % format(int(row["list_lines"]), ","),
                               "%.0f ms" % row["qznc_list_ms"], "ifindex " + NOT_INSTALLED,
                               "-", "0"))
        else:
            table.rows.append(("node index of the nodelist, %s lines, CPU: qznc vs ifindex"
                               % format(int(row["list_lines"]), ","),
                               "%.0f ms" % row["qznc_list_ms"], "%.0f ms" % row["ifindex_ms"],
                               "%.2f" % row["ratio_ifindex"], str(int(row["pairs"]))))


# ---------------------------------------------------------------- idle

def parse_idle(text):
    """idle_bench.py's figures: {screen: (CPU %, wake-ups/s)} and the RING-to-ATA median."""
    got = {}
    # The main screen's line comes first: it stays when the terminal's part fails.
    m = re.search(r"^main screen: ([0-9.]+) % CPU, ([0-9.]+) wake-ups/s$", text, re.M)
    if m:
        got["main screen"] = (float(m.group(1)), float(m.group(2)))
    for m in re.finditer(r"^(main screen|terminal mode)\s+([0-9.]+)\s+([0-9.]+)\s*$", text,
                         re.M):
        got[m.group(1)] = (float(m.group(2)), float(m.group(3)))
    m = re.search(r"median ([0-9.]+)", text)
    return got, (float(m.group(1)) if m else None)


def rigs():
    """The test rigs' modules (vmodem, tmux) and idle_bench's sampling of /proc."""
    for d in (os.path.join(ROOT, "tests", "rigs"), os.path.dirname(IDLE_BENCH)):
        if d not in sys.path:
            sys.path.insert(0, d)
    import common
    import idle_bench
    import tmux_rig
    import vmodem_rig
    return common, idle_bench, tmux_rig, vmodem_rig


def find_peer(a, name):
    dirs = [os.path.join(a.peer_root, d) for d in ("usr/bin", "usr/sbin", "sbin", "bin")
            ] if a.peer_root else []
    return shutil.which(name, path=os.pathsep.join(dirs + [os.environ.get("PATH", ""),
                                                           "/usr/sbin", "/sbin"]))


def drop_lock(dev, pid):
    """mgetty's UUCP lock of the line, if the stopped mgetty left it behind."""
    lock = "/var/lock/LCK.." + dev[len("/dev/"):].replace("/", "_")
    try:
        if int(open(lock).read().split()[0]) == pid:
            os.unlink(lock)
    except (OSError, ValueError, IndexError):
        pass


def mgetty_run(a, mgetty, seconds):
    """mgetty waiting for a call on a vmodem line: (CPU %, wake-ups/s, RING to ATA ms)."""
    common, idle_bench, _, vmodem_rig = rigs()
    with common.Run("qzbench-mg-") as run:
        vm_log = run.path("vmodem.log")
        vmodem_rig.start_vmodem(os.path.join(a.bin, "vmodem"),
                                {1: run.path("modem"), 2: run.path("caller")}, vm_log,
                                args=["--ring-ms", "3000", "--connect-ms", "100"], run=run,
                                stderr=subprocess.DEVNULL)
        dev = os.path.realpath(run.path("modem"))
        # A data modem, answered at the first ring, no log: as ours is set up.
        p = run.popen([mgetty, "-D", "-x", "0", "-n", "1", "-s", "38400", dev[len("/dev/"):]],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                      start_new_session=True)
        try:
            common.wait_for(lambda t: t.count("[1] OK") >= 2, "mgetty's modem set-up",
                            lambda: common.file_text(vm_log), 30)
            time.sleep(2.0)
            cpu, wakes = idle_bench.measure(p.pid, seconds)
            caller = vmodem_rig.Line(run.path("caller"))
            caller.send(b"ATDT1\r")
            log_text = common.wait_for(lambda t: "[1] command ATA" in t, "mgetty's answer",
                                       lambda: common.file_text(vm_log), 30)
            caller.close()
        finally:
            common.stop(p)
            drop_lock(dev, p.pid)
        ring = re.findall(r"^\s*([0-9.]+) \[1\] RING$", log_text, re.M)
        ata = re.findall(r"^\s*([0-9.]+) \[1\] command ATA$", log_text, re.M)
        return cpu, wakes, 1000.0 * (float(ata[-1]) - float(ring[-1]))


def minicom_run(a, minicom, seconds):
    """minicom idle in a private tmux server on a vmodem line: (CPU %, wake-ups/s)."""
    common, idle_bench, tmux_rig, vmodem_rig = rigs()
    with common.Run("qzbench-mc-") as run, tmux_rig.Tmux("qzbench-mc") as tmux:
        vmodem_rig.start_vmodem(os.path.join(a.bin, "vmodem"), {1: run.path("modem")},
                                run.path("vmodem.log"), run=run, stderr=subprocess.DEVNULL)
        dev = os.path.realpath(run.path("modem"))
        tmux.start("cd %s && %s -D %s -b 38400 -o -c off" % (run.T, minicom, dev),
                   env={"HOME": run.T})
        tmux.wait_for(lambda t: "CTRL-A Z" in t, "minicom's screen")
        pid = child_named(tmux.pane_pid(), "minicom")
        time.sleep(2.0)
        return idle_bench.measure(pid, seconds)


def child_named(parent, name):
    """The process called name below parent, once there."""
    common = rigs()[0]
    end = time.monotonic() + 30
    while time.monotonic() < end:
        pid = common.descendant_named(parent, name)
        if pid:
            return pid
        time.sleep(0.05)
    raise SystemExit(name + " not found")


def idle(table, a):
    seconds, calls = (5, 2) if a.quick else (30, 3)
    mgetty, minicom = find_peer(a, "mgetty"), find_peer(a, "minicom")
    runs, mg, mc = [], [], []
    for i in range(a.pairs):
        log("idle: pair %d of %d (%d s a screen, %d calls)" % (i + 1, a.pairs, seconds, calls))
        # Once more when it gave up: a stale lock of another program on the pseudo-
        # terminal's number keeps the mailer from the line.
        for _ in range(2):
            r = subprocess.run([sys.executable, IDLE_BENCH, a.bin, "--seconds", str(seconds),
                                "--calls", str(calls)], stdout=subprocess.PIPE, text=True)
            if r.returncode == 0:
                break
        runs.append(parse_idle(r.stdout))
        mg.append(twice(mgetty_run, a, mgetty, seconds) if mgetty else None)
        mc.append(twice(minicom_run, a, minicom, seconds) if minicom else None)

    def rows(screen, what, peer, values):
        def pairs(i):
            return [(r[0].get(screen, (None, None))[i], v[i] if v else None)
                    for r, v in zip(runs, values)]
        job = "idle, %s, %d s" % (screen, seconds)
        if peer:
            table.add("%s: CPU %% of a core, ours vs %s" % (job, what), pairs(0), "%.3f", " %")
            table.add("%s: wake-ups/s, ours vs %s" % (job, what), pairs(1), "%.1f")
        else:
            missing = what.split()[0] + " " + NOT_INSTALLED
            table.add_alone("%s: CPU %% of a core, ours vs %s" % (job, what),
                            [o for o, _ in pairs(0)], "%.3f", " %", peer=missing)
            table.add_alone("%s: wake-ups/s, ours vs %s" % (job, what),
                            [o for o, _ in pairs(1)], "%.1f", peer=missing)

    rows("main screen", "mgetty waiting", mgetty, mg)
    rows("terminal mode", "minicom idle", minicom, mc)
    job = "RING to ATA, rings=1, ours (incl. its 50 ms pause) vs mgetty"
    if mgetty:
        table.add(job, [(r[1], v[2] if v else None) for r, v in zip(runs, mg)], "%.0f", " ms")
    else:
        table.add_alone(job, [r[1] for r in runs], "%.0f", " ms",
                        peer="mgetty " + NOT_INSTALLED)


def twice(fn, *args):
    """A peer's run, once more when its rig gave up: a stale lock of another program
    on the pseudo-terminal's number keeps mgetty from the line."""
    got = guarded(fn, *args)
    return got if got is not None else guarded(fn, *args)


def guarded(fn, *args):
    """A peer's run; None (a failed pair) when its rig gave up."""
    try:
        return fn(*args)
    except (SystemExit, OSError, IndexError, ValueError) as e:
        log("%s: %s" % (fn.__name__, e))
        return None


# ---------------------------------------------------------------- the line's pace

def parse_pace(text):
    return {int(m.group(1)): float(m.group(2)) for m in
            re.finditer(r"^\s*(\d+) bit/s:.*= *([0-9.]+) bit/s", text, re.M)}


def pace(table, a):
    log("vmodem pace")
    r = subprocess.run([sys.executable, PACE_BENCH, os.path.join(a.bin, "vmodem"),
                        "2" if a.quick else "5"], stdout=subprocess.PIPE, text=True)
    for rate, got in sorted(parse_pace(r.stdout).items()):
        table.rows.append(("vmodem pace at %s: measured vs nominal bit/s" % format(rate, ","),
                           "%.0f" % got, "%d" % rate, "%.3f" % (got / rate), "1"))


SECTIONS = [("zmodem", zmodem), ("netmail", netmail), ("nodeindex", nodeindex), ("idle", idle),
            ("pace", pace)]


# ---------------------------------------------------------------- self-test

SAMPLES = {
    "zmodem": """1 MB (1048576 bytes) of random data, line paced at rate/10 bytes a second
bps      direction     seconds       cps   of line  efficiency send CPU s/MB recv CPU s/MB send ms/s mid
115200   ours->rz       91.800     11422     99.2%      99.61%         0.243         0.060         0.452
115200   sz->ours       91.700     11435     99.3%      99.70%         0.141         0.080         0.301
115200   ours->ours     91.900     11410     99.0%      99.61%         0.250         0.081         0.460
115200   sz->rz         91.600     11447     99.4%      99.70%         0.140         0.061         0.299
33600    ours->rz      FAILED
33600    sz->ours      312.500      3355     99.9%      99.70%         0.187             ?             ?
33600    ours->ours    312.600      3354     99.8%      99.61%         0.470         0.110         0.251
33600    sz->rz        312.400      3356     99.9%      99.70%         0.188         0.090         0.140
""",
    "qznc": """entries  keys pairs qznc_ms sort1_ms ratio_sort stdsort_ms list_lines qznc_list_ms ifindex_ms ratio_ifindex lookups/s
160000 330000 5 812 640 1.27 35 160211 380 250 1.52 2100000
40000 82000 5 190 150 1.31 8 40163 95 - - 2500000
""",
    "idle": """main screen: 0.13 % CPU, 10.0 wake-ups/s
qzos2 idle on vmodem, 30 s each
screen            CPU %   wake-ups/s
main screen        0.13         10.0
terminal mode      0.35          9.9
RING to ATA with rings=1 (includes the 50 ms pause before a modem command), 3 calls:
  ms: 61 58 103   median 61
""",
    "pace": """  2400 bit/s:    1199 bytes in   4.99 s =     2400 bit/s (-0.00 %)
 33600 bit/s:   16799 bytes in   4.99 s =    33601 bit/s (+0.00 %)
""",
    "crashmail": """   Total ->     Read messages:  10000     Written messages:      0
Imported -> Imported messages:  10000      Routed netmails:      0
""",
}


def selftest():
    bad = []

    def expect(cond, what):
        if not cond:
            bad.append(what)
            print("FAIL:", what)

    zm = parse_zmodem(SAMPLES["zmodem"])
    expect(zm.get(("sz->rz", 115200)) == (11447.0, 0.140, 0.061, 0.299), "a Zmodem row")
    expect(zm.get(("ours->rz", 33600), 0) is None, "a failed Zmodem row")
    expect(zm.get(("sz->ours", 33600)) == (3355.0, 0.187, None, None), "a Zmodem row with a ?")
    old = parse_zmodem("115200   sz->rz         91.600     11447     99.4%      99.70%"
                       "         0.140         0.061\n")
    expect(old.get(("sz->rz", 115200)) == (11447.0, 0.140, 0.061, None),
           "a Zmodem row without the mid-transfer figure")
    t = Table()
    zmodem_rows(t, [zm, zm], 1 << 20)
    rows = {r[0]: r for r in t.rows}
    send = rows.get("Zmodem sender CPU/MB at 115,200: ours->rz vs sz->rz")
    expect(send is not None and send[1:4] == ("0.243 s", "0.140 s", "1.74"), "sender row")
    failed = rows.get("Zmodem sender CPU/MB at 33,600: ours->rz vs sz->rz")
    expect(failed is not None and failed[1] == "failed" and failed[4] == "0", "failed row")
    mid = rows.get("Zmodem sender CPU/s mid-transfer at 115,200: ours->rz vs sz->rz")
    expect(mid is not None and mid[1:4] == ("0.452 ms", "0.299 ms", "1.51"), "mid-transfer row")
    expect(len(t.rows) == 8, "eight Zmodem rows")

    q = parse_qznc(SAMPLES["qznc"])
    expect(q.get(160000, {}).get("ratio_ifindex") == 1.52, "qznc vs ifindex")
    expect(q.get(40000, {}).get("ifindex_ms", 0) is None, "ifindex not installed")
    expect(q.get(40000, {}).get("qznc_ms") == 190.0, "qznc's time")

    screens, ring = parse_idle(SAMPLES["idle"])
    expect(screens == {"main screen": (0.13, 10.0), "terminal mode": (0.35, 9.9)}, "idle")
    expect(ring == 61.0, "RING to ATA")
    screens, ring = parse_idle(SAMPLES["idle"].split("qzos2 idle")[0])
    expect(screens == {"main screen": (0.13, 10.0)} and ring is None, "idle cut short")

    expect(parse_pace(SAMPLES["pace"]) == {2400: 2400.0, 33600: 33601.0}, "pace")
    expect(parse_crashmail_imported(SAMPLES["crashmail"]) == 10000, "crashmail's count")
    expect(parse_qznetmail_count("10000\n") == 10000, "qznetmail's count")
    expect(parse_qznetmail_count("") is None, "no count")

    # The ratio is the median of the pairwise ratios, not the ratio of the medians.
    ours, peer, ratio = paired([(1.0, 1.0), (2.0, 1.0), (9.0, 3.0), (4.0, None)])
    expect((ours, peer, ratio) == (3.0, 1.0, 2.0), "pairwise median")
    print("bench self-test:", "FAILED" if bad else "ok")
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--pairs", type=int)
    ap.add_argument("--only", default="")
    ap.add_argument("--peer-root", default="")
    ap.add_argument("--selftest", action="store_true")
    a = ap.parse_args()
    if a.selftest:
        return selftest()
    a.bin = os.path.join(os.path.abspath(a.build), "bin")
    if a.pairs is None:
        a.pairs = 3 if a.quick else 5
    only = [w for w in a.only.split(",") if w]
    table = Table()
    start = time.monotonic()
    for name, run in SECTIONS:
        if not only or any(w in name for w in only):
            run(table, a)
    print("qz benchmarks%s, %d pairs a row, %.0f s; ratio = median of ours / peer over the pairs"
          " (- where the peer's figure is 0)"
          % (" (--quick)" if a.quick else "", a.pairs, time.monotonic() - start))
    print(table.text())
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
