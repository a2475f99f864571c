"""What every python driver shares: checks that print what they saw, bounded waits,
processes stopped within a bound, and a run's scratch folder with its clean-up.

A driver finds these modules with
    sys.path.insert(0, os.path.join(<its folder>, <up to tests>, "rigs"))"""
import os
import re
import shutil
import subprocess
import tempfile
import time


class Failure(SystemExit):
    pass


def fail(msg):
    print("FAIL:", msg)
    raise Failure(1)


def check(cond, msg, *texts):
    """Passes or fails one check; on failure prints texts (logs, listings) first."""
    if not cond:
        for t in texts:
            print("----\n" + (t if isinstance(t, str) else repr(t)))
        fail(msg)
    print("ok:", msg)


def wait_until(pred, what, timeout, procs=()):
    """Waits for pred() to be true, at most timeout seconds; False when it never was
    (or a process in procs ended meanwhile)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        if any(p.poll() is not None for p in procs):
            return bool(pred())
        time.sleep(0.1)
    return bool(pred())


def wait_for(pred, what, read, timeout):
    """Reads until pred(what was read) holds and returns that; after timeout seconds
    prints the last reading and ends the driver."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = read()
        if pred(text):
            return text
        time.sleep(0.05)
    print(read())
    raise SystemExit(f"timed out waiting for {what}")


def stop(p, timeout=20):
    """SIGTERM, then SIGKILL when it has not ended within timeout seconds."""
    if p and p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def cpu_ns(pid):
    """CPU nanoseconds of all the process's threads so far (the scheduler's count: the
    clock ticks of /proc/PID/stat are too coarse for a process mostly asleep); None
    once it is gone."""
    total = 0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None
    return total


def descendant_named(root, name):
    """A process called name below root, at any depth; None while there is none."""
    parent, named = {}, []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                stat = f.read()
        except OSError:
            continue
        parent[int(d)] = int(stat[stat.rindex(")") + 2:].split()[1])
        if stat[stat.index("(") + 1:stat.rindex(")")] == name:
            named.append(int(d))
    for pid in named:
        up = parent.get(pid)
        while up and up != root:
            up = parent.get(up)
        if up == root:
            return pid
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(d):
    return sorted(os.listdir(d)) if os.path.isdir(d) else []


def file_text(path):
    """The file's text, line ends made "\n"; empty while it does not exist."""
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def file_bytes(path):
    try:
        return read(path)
    except FileNotFoundError:
        return b""


def plain_log(text):
    """The log without its times, for comparisons."""
    return re.sub(r"(?m)^(.) \d\d:\d\d:\d\d  ", r"\1 ", text)


class Run:
    """A run's scratch folder and the processes started for it. cleanup() stops them
    all, releases what they hold and removes the folder (QZ_KEEP=1 keeps it)."""

    def __init__(self, prefix, root=None):
        if root:
            os.makedirs(root, exist_ok=True)
            self.T = os.path.abspath(root)
        else:
            self.T = tempfile.mkdtemp(prefix=prefix)
        self.procs = []

    def path(self, *parts):
        return os.path.join(self.T, *parts)

    def popen(self, cmd, **kw):
        p = subprocess.Popen(cmd, **kw)
        self.procs.append(p)
        return p

    def release(self):
        """What stopped processes leave outside the folder; nothing here."""

    def cleanup(self, keep=False):
        # The last started first: a program ends before the line it holds goes, so
        # no later run is given that line's name while the program still locks it.
        for p in reversed(self.procs):
            stop(p)
        self.release()
        if keep:
            pass
        elif os.environ.get("QZ_KEEP"):
            print("kept:", self.T)
        else:
            shutil.rmtree(self.T, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


def run_cases(script, args, names, parallel, case_seconds):
    """Runs `script args name` for each name in a process of its own, `parallel` at
    a time (the cases share nothing), each stopped past case_seconds; prints each
    case's output when it ends and PASS, or FAILED with the names, and exits 1 on
    a failure."""
    import sys
    waiting = list(names)
    running, failed = [], []
    while waiting or running:
        while waiting and len(running) < parallel:
            name = waiting.pop(0)
            out = tempfile.TemporaryFile()
            p = subprocess.Popen([sys.executable, os.path.abspath(script)] + list(args) + [name],
                                 stdout=out, stderr=subprocess.STDOUT)
            running.append((name, out, p, time.monotonic() + case_seconds))
        for r in list(running):
            name, out, p, end = r
            if p.poll() is None and time.monotonic() > end:
                stop(p)
                print("case %s ran past %d s" % (name, case_seconds))
            if p.poll() is None:
                continue
            running.remove(r)
            out.seek(0)
            print("== %s\n%s" % (name, out.read().decode(errors="replace")), flush=True)
            if p.returncode:
                failed.append(name)
        time.sleep(0.2)  # the pace of looking at the cases
    if failed:
        print("FAILED: %s" % " ".join(failed))
        sys.exit(1)
    print("PASS")
