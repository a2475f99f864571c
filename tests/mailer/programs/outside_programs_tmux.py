#!/usr/bin/env python3
"""Outside programs on the terminal, end to end: qzos2 runs in a private tmux server
on line 1 of vmodem.
1. A human caller handed to the bulletin board: line 2 calls, presses Esc twice at
   the greeting, and the mailer runs DOBBS.CMD, which calls the operator's
   Exebbs.CMD (a shell script here). The script has the terminal, the full screen
   having been left for it: it writes there, reads what is typed there, talks to
   the caller through the port handle it was given, and ends on a Ctrl-C that the
   mailer never sees. The mailer logs its code, hangs up and draws its screen again.
2. The command shell (Alt-Z): the program runner's window text on the terminal, an
   interactive shell there, and after its exit the screen drawn again and the
   return logged.
Alt-X ends the mailer with 0.

usage: outside_programs_tmux.py QZOS2 QZCFG VMODEM TSRON.LNG"""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

QZOS2, QZCFG, VMODEM, LNG = sys.argv[1:5]
SOCK = f"qzprog{os.getpid()}"
TIMEOUT = 20.0  # s: bound of every wait


def text_of(key):
    lang = open(LNG, encoding="latin-1").read()
    return re.search(r'^%s\s+"(.*)"' % key, lang, re.M).group(1)


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCK, "-f", "/dev/null", *args],
                          check=check, capture_output=True, text=True).stdout


def pane():
    return tmux("capture-pane", "-p", "-t", "qz")


def wait_for(pred, what, read=pane):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        text = read()
        if pred(text):
            return text
        time.sleep(0.05)
    print(read())
    raise SystemExit(f"timed out waiting for {what}")


def file_text(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Caller:
    """Line 2 of the virtual modem, raw."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.seen = b""

    def send(self, data):
        os.write(self.fd, data)

    def until(self, text, what):
        deadline = time.monotonic() + TIMEOUT
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit(f"the caller waited for {what}; got {self.seen!r}")
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    self.seen += os.read(self.fd, 4096)
                except BlockingIOError:
                    pass
        return self.seen


BOARD = r"""#!/bin/sh
# The operator's board: $1 rate, $2 port, $3 minutes, $4 the port's handle.
printf 'BBS ON THE TERMINAL %s\n' "$*"
printf 'Welcome to the board\r\n' >&$4
IFS= read -r typed
printf 'Sysop typed %s\r\n' "$typed" >&$4
echo "$typed" > "${0%/*}/typed"
IFS= read -r more
exit 4
"""


def main():
    work = tempfile.mkdtemp(prefix="qzprog-")
    vm = None
    try:
        for d in ("netmail", "inbound", "packets", "nodelist"):
            os.mkdir(os.path.join(work, d))
        subprocess.run([QZCFG, work, f"main_path={work}/", f"netmail_dir={work}/netmail/",
                        f"inbound_dir={work}/inbound/", f"packets_dir={work}/packets/",
                        f"nodelist_dir={work}/nodelist/", f"log_file={work}/qz.log",
                        "log_mask=0xFFFF", "modem.port=1", "modem.max_rate=38400",
                        "rings=1", "event.A.answer=1", "human_callers=1"],
                       check=True, capture_output=True)
        board = os.path.join(work, "Exebbs.CMD")
        with open(board, "w") as f:
            f.write(BOARD)
        os.chmod(board, 0o755)
        vm_log = os.path.join(work, "vmodem.log")
        vm = subprocess.Popen([VMODEM, "--line", f"1={work}/modem", "--line",
                               f"2={work}/caller", "--ring-ms", "500", "--log", vm_log],
                              stdout=subprocess.PIPE, text=True)
        assert vm.stdout.readline().strip() == "vmodem ready"

        rc_file = os.path.join(work, "rc")
        cmd = f"env -u TASK {QZOS2}; echo $? > {rc_file}.new; mv {rc_file}.new {rc_file}; sleep 30"
        tmux("new-session", "-d", "-s", "qz", "-x", "80", "-y", "25",
             "-e", "LANG=C.UTF-8", "-e", "TERM=tmux-256color", "-e", f"QZ={work}",
             "-e", f"QZ_COM1={work}/modem", cmd)
        wait_for(lambda t: text_of("WAITING") in t, "the waiting screen")

        caller = Caller(f"{work}/caller")
        caller.send(b"ATDT1\r")
        caller.until(b"CONNECT", "the connection")
        caller.until(b"Press ESC twice", "the greeting")
        caller.send(b"\x1b\x1b")
        caller.until(b"Welcome to the board\r\n", "the board's welcome")

        # The board has the plain terminal; the mailer's words for it are there too.
        shown = wait_for(lambda t: "BBS ON THE TERMINAL" in t, "the board on the terminal")
        assert "Loading BBS software......(/bin/sh " in shown, shown
        assert text_of("WND1TIT") not in shown, shown
        dobbs = file_text(os.path.join(work, "DOBBS.CMD"))
        # Rate of the connection, first port, minutes to no humans, the port's handle.
        m = re.fullmatch(re.escape(f"{work}/Exebbs.CMD") + r" (\d+) 1 1439 (\d+)", dobbs)
        assert m, dobbs
        assert f"BBS ON THE TERMINAL {m.group(1)} 1 1439 {m.group(2)}" in shown, shown

        # The sysop types a line for the board, then Ctrl-C ends it: the signal
        # goes to the board's processes, not to the mailer.
        tmux("send-keys", "-t", "qz", "hello board", "Enter")
        caller.until(b"Sysop typed hello board\r\n", "the typed line on the line")
        wait_for(lambda t: t == "hello board\n", "the typed line",
                 lambda: file_text(os.path.join(work, "typed")))
        tmux("send-keys", "-t", "qz", "C-c")

        # Back: the code logged, the line hung up, the waiting screen drawn again.
        log = wait_for(lambda t: "Return code=130" in t, "the return code",
                       lambda: file_text(os.path.join(work, "qz.log")))
        assert re.search(r"^\+ \d\d:\d\d:\d\d  Spawn: /bin/sh " + re.escape(work) + "/DOBBS.CMD$",
                         log, re.M), log
        back = wait_for(lambda t: text_of("WND1TIT") in t and "Return code=130" in t,
                        "the waiting screen again")
        assert "BBS ON THE TERMINAL" not in back, back
        assert back.splitlines()[0].startswith("Tessaron/2+ 1.04"), back
        wait_for(lambda t: "NO CARRIER" in t or "hang" in t.lower(), "the hang-up",
                 lambda: file_text(vm_log) + caller.seen.decode("latin-1"))

        # The command shell on the terminal, and back.
        tmux("send-keys", "-t", "qz", "M-z")
        shell = wait_for(lambda t: "Running /bin/sh" in t and
                         re.search(r"^[$#] ?$", t.split("Running /bin/sh")[-1], re.M),
                         "the shell's prompt")
        assert text_of("WND1TIT") not in shell, shell
        tmux("send-keys", "-t", "qz", f"echo shell-$((6*7)) > {work}/shell; exit", "Enter")
        wait_for(lambda t: t == "shell-42\n", "the shell's work",
                 lambda: file_text(os.path.join(work, "shell")))
        back = wait_for(lambda t: text_of("WND1TIT") in t and text_of("RERUNNING") in t,
                        "the waiting screen after the shell")
        assert "echo shell" not in back, back
        log = file_text(os.path.join(work, "qz.log"))
        assert re.search(r"^- \d\d:\d\d:\d\d  Running /bin/sh$", log, re.M), log

        tmux("send-keys", "-t", "qz", "M-x")
        wait_for(lambda t: t != "", "the exit", lambda: file_text(rc_file))
        rc = open(rc_file).read().strip()
        assert rc == "0", (rc, file_text(os.path.join(work, "qz.log")))
        os.close(caller.fd)
    finally:
        tmux("kill-server", check=False)
        if vm:
            vm.terminate()
            vm.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print("outside programs in tmux on vmodem: the board's hand-off (terminal, port, Ctrl-C,"
          " return, screen) and the command shell")


if __name__ == "__main__":
    main()
