#!/usr/bin/env bash
# Rings the demo mailer started by scripts/demo.sh: line 2 of the demo's virtual
# modem dials line 1 and prints what its modem answers until the call ends.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$PWD/build/demo/caller" <<'PY'
import os, select, sys, time, tty

line = sys.argv[1]
if not os.path.exists(line):
    sys.exit("no demo line at %s: start scripts/demo.sh first" % line)
fd = os.open(line, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
tty.setraw(fd)
os.write(fd, b"ATDT1\r")
got = b""
deadline = time.monotonic() + 90
while time.monotonic() < deadline:
    r, _, _ = select.select([fd], [], [], 1.0)
    if not r:
        continue
    try:
        got += os.read(fd, 4096)
    except (BlockingIOError, OSError):
        continue
    *done, got = got.split(b"\r\n")
    for text in done:
        if text:
            print(text.decode("latin-1"))
        if text in (b"NO CARRIER", b"BUSY", b"NO ANSWER", b"ERROR"):
            sys.exit(0)
PY
