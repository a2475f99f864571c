#!/usr/bin/env python3
"""The mailer leaves the terminal as it found it: what the shell showed before
stays, the banner follows it, and after Alt-X the shell goes on right below
the banner, not rows further down.

usage: exit_terminal_tmux.py QZOS2 QZCFG VMODEM TSRON.LNG"""
import os
import shutil
import subprocess
import sys
import tempfile

import tmux_rig  # noqa: E402

QZOS2, QZCFG, VMODEM, LNG = sys.argv[1:5]
SOCK = f"qzexit{os.getpid()}"
RIG = tmux_rig.Tmux(SOCK)
tmux, pane, wait_for = RIG.tmux, RIG.pane, RIG.wait_for


def text_of(key):
    return tmux_rig.text_of(LNG, key)


def main():
    work = tempfile.mkdtemp(prefix="qzexit-")
    vm = None
    try:
        for d in ("netmail", "inbound", "packets", "nodelist"):
            os.mkdir(os.path.join(work, d))
        subprocess.run([QZCFG, work, f"main_path={work}/", f"netmail_dir={work}/netmail/",
                        f"inbound_dir={work}/inbound/", f"packets_dir={work}/packets/",
                        f"nodelist_dir={work}/nodelist/", f"log_file={work}/qz.log",
                        "modem.port=1", "modem.max_rate=38400", "event.A.answer=1"],
                       check=True, capture_output=True)
        vm = subprocess.Popen([VMODEM, "--line", f"1={work}/modem", "--log",
                               os.path.join(work, "vmodem.log")],
                              stdout=subprocess.PIPE, text=True)
        assert vm.stdout.readline().strip() == "vmodem ready"

        cmd = (f"printf 'shell line 1\\nshell line 2\\n'; env -u TASK {QZOS2}; "
               "echo after the mailer rc=$?; sleep 30")
        tmux("new-session", "-d", "-s", "qz", "-x", "80", "-y", "25",
             "-e", "LANG=C.UTF-8", "-e", "TERM=tmux-256color", "-e", f"QZ={work}",
             "-e", f"QZ_COM1={work}/modem", cmd)
        wait_for(lambda t: text_of("WAITING") in t, "the waiting screen")
        tmux("send-keys", "-t", "qz", "M-x")
        shown = wait_for(lambda t: "after the mailer rc=" in t, "the shell after the exit")
        rows = [r.rstrip() for r in shown.splitlines()]
        print("\n".join(rows))
        assert rows[0] == "shell line 1" and rows[1] == "shell line 2", rows[:3]
        assert rows[2].startswith("Tessaron/2+ 1.04; "), rows[:4]
        after = next(i for i, r in enumerate(rows) if r.startswith("after the mailer rc="))
        assert rows[after] == "after the mailer rc=0", rows[after]
        # Right below what the mailer printed on the console: no blank rows between.
        assert all(rows[i] for i in range(after)), rows[:after + 1]
    finally:
        tmux("kill-server", check=False)
        if vm:
            vm.terminate()
            vm.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print("the terminal after the mailer: earlier lines kept, the shell right below the banner")


if __name__ == "__main__":
    main()
