"""What the tmux drivers share: a private tmux server with one session of a given
size, the pane's text, keys sent to it, bounded waits on it, the exit code the
session's command leaves, texts from the language file, and the configuration of a
mailer on a screen."""
import os
import re
import subprocess

import common

TIMEOUT = 20.0  # s: bound of every wait, unless a driver sets its own


def text_of(lng, key):
    lang = open(lng, encoding="latin-1").read()
    return re.search(r'^%s\s+"(.*)"' % key, lang, re.M).group(1)


def texts_of(lng):
    """text_of for one language file."""
    return lambda key: text_of(lng, key)


def rows_of(shown, height):
    """A capture's rows, padded to height: the capture leaves out empty rows at the end."""
    rows = shown.splitlines()
    return rows + [""] * (height - len(rows))


def mailer_config(qzcfg, work, *settings):
    """A mailer installation in work for a screen, its modem on port 1 at 38400, written
    by qzcfg with settings added."""
    for d in ("netmail", "inbound", "packets", "nodelist"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    subprocess.run([qzcfg, work, f"main_path={work}/", f"netmail_dir={work}/netmail/",
                    f"inbound_dir={work}/inbound/", f"packets_dir={work}/packets/",
                    f"nodelist_dir={work}/nodelist/", f"log_file={work}/qz.log",
                    "modem.port=1", "modem.max_rate=38400", *settings],
                   check=True, capture_output=True)


def mailer_env(work):
    """The session's environment for the mailer of work on vmodem line work/modem."""
    return {"QZ": work, "QZ_COM1": f"{work}/modem"}


class Tmux:
    """A tmux server of this driver's own (socket name + pid) and its session. As a
    context manager it kills the server at the end."""

    def __init__(self, name, session="qz", timeout=TIMEOUT):
        self.sock = f"{name}{os.getpid()}"
        self.session = session
        self.timeout = timeout

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", *args],
                              check=check, capture_output=True, text=True).stdout

    def start(self, cmd, width=80, height=25, env=None, rc_file=None):
        """Runs cmd in a new session of width x height, UTF-8, with env added. With
        rc_file, its exit code is written there whole. The pane stays a while after
        cmd ends, to be read."""
        if rc_file:
            cmd = f"{cmd}; echo $? > {rc_file}.new; mv {rc_file}.new {rc_file}"
        args = ["new-session", "-d", "-s", self.session, "-x", str(width), "-y", str(height),
                "-e", "LANG=C.UTF-8", "-e", "TERM=tmux-256color"]
        for k, v in (env or {}).items():
            args += ["-e", f"{k}={v}"]
        self.tmux(*args, f"{cmd}; sleep 30")

    def pane(self, colours=False):
        return self.tmux("capture-pane", "-p", "-t", self.session, *(["-e"] if colours else []))

    def cursor(self):
        """The pane's cursor as (column, row), from 0."""
        x, y = self.tmux("display-message", "-p", "-t", self.session,
                         "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def pane_pid(self):
        return int(self.tmux("list-panes", "-t", self.session, "-F", "#{pane_pid}").split()[0])

    def keys(self, *k):
        self.tmux("send-keys", "-t", self.session, *k)

    def text(self, t):
        """t typed literally."""
        self.tmux("send-keys", "-t", self.session, "-l", t)

    def wait_for(self, pred, what, read=None, timeout=None):
        """What read() (the pane by default) returns once pred holds for it."""
        return common.wait_for(pred, what, read or self.pane, timeout or self.timeout)

    def exit_code(self, rc_file, timeout=None):
        """The exit code start() wrote to rc_file, once it is there."""
        return self.wait_for(lambda t: t != "", "the exit", lambda: common.file_text(rc_file),
                             timeout).strip()

    def kill(self):
        self.tmux("kill-server", check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
