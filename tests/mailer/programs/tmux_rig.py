"""What the tmux drivers of the mailer share: a private tmux server, the pane's
text, bounded waits on it, and texts from the language file."""
import re
import subprocess
import time

TIMEOUT = 20.0  # s: bound of every wait


def text_of(lng, key):
    lang = open(lng, encoding="latin-1").read()
    return re.search(r'^%s\s+"(.*)"' % key, lang, re.M).group(1)


class Tmux:
    def __init__(self, sock, session="qz"):
        self.sock = sock
        self.session = session

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", *args],
                              check=check, capture_output=True, text=True).stdout

    def pane(self):
        return self.tmux("capture-pane", "-p", "-t", self.session)

    def wait_for(self, pred, what, read=None, timeout=TIMEOUT):
        read = read or self.pane
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = read()
            if pred(text):
                return text
            time.sleep(0.05)
        print(read())
        raise SystemExit(f"timed out waiting for {what}")
