#!/usr/bin/env python3
"""qznc killed while it compiles leaves the indexes of the compile before it, whole
and usable; the next compile replaces them and leaves nothing of its own beside.

usage: qznc_killed.py QZNC
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nodelist_gen  # noqa: E402
import nodelist_model  # noqa: E402
import test_qznc  # noqa: E402
from test_qznc import check, check_indexes  # noqa: E402

OUTPUTS = ("TSRON.NDX", "QZNAMES.NDX", "FILEIDX.QZX")
DEADLINE_S = 60


def environment(root):
    env = dict(os.environ)
    env.pop("TASK", None)
    env["QZ"] = root
    return env


def outputs(nl):
    return {name: open(os.path.join(nl, name), "rb").read() for name in OUTPUTS}


def killed_at(qznc, root, reached):
    """Starts a compile, kills it with SIGKILL once reached(console so far) holds,
    and returns the console up to then."""
    p = subprocess.Popen([qznc], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=environment(root))
    os.set_blocking(p.stdout.fileno(), False)
    out = b""
    deadline = time.monotonic() + DEADLINE_S
    try:
        while not reached(out):
            check(p.poll() is None, "the compile ended before the kill point: %r" % out[-300:])
            check(time.monotonic() < deadline, "kill point not reached: %r" % out[-300:])
            chunk = p.stdout.read()
            if chunk:
                out += chunk
            else:
                time.sleep(0.001)
        p.send_signal(signal.SIGKILL)
    finally:
        p.kill()
        p.wait()
    check(p.returncode == -signal.SIGKILL, "the compile was not killed: %d" % p.returncode)
    return out


def main():
    qznc = sys.argv[1]
    test_qznc.QZNC = qznc
    tmp = tempfile.mkdtemp(prefix="qznckill")
    try:
        root = os.path.join(tmp, "qz")
        nodelist_gen.write_set(root, 40000, seed=3)
        nl = os.path.join(root, "nl")
        code, _ = test_qznc.run(root)
        check(code == 0, "first compile: exit code %d" % code)
        model = nodelist_model.Compiler(root).run()
        check_indexes(root, model)
        before = outputs(nl)
        points = [
            ("as the compile starts", lambda out: b"Creating node index" in out),
            ("in the node pass", lambda out: out.count(b"Adding") >= 2),
            ("in the name pass", lambda out: b"Creating name index" in out),
        ]
        for what, reached in points:
            killed_at(qznc, root, reached)
            check(outputs(nl) == before, "killed %s: the indexes changed" % what)
            check_indexes(root, model)
        # The next compile takes their place and cleans up after the killed ones.
        code, _ = test_qznc.run(root)
        check(code == 0, "compile after the kills: exit code %d" % code)
        check_indexes(root, model)
        left = sorted(n for n in os.listdir(nl) if n.upper().startswith(("TSRON", "QZNAMES", "FILEIDX"))
                      and n not in OUTPUTS)
        check(not left, "left beside the indexes: %r" % left)
    finally:
        shutil.rmtree(tmp)
    print("ok")


if __name__ == "__main__":
    main()
