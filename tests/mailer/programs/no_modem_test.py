#!/usr/bin/env python3
"""A modem that never answers its initialisation: the mailer's line is a
pseudo-terminal whose other end stays silent; start-up runs into the main cycle,
the initialisation fails and the mailer ends with 12 after its fatal-error text.

usage: no_modem_test.py QZOS2 QZCFG TSRON.LNG"""
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile

QZOS2, QZCFG, LNG = sys.argv[1:4]


def text_of(key):
    lang = open(LNG, encoding="latin-1").read()
    return re.search(r'^%s\s+"(.*)"' % key, lang, re.M).group(1)


def main():
    work = tempfile.mkdtemp(prefix="qznomodem-")
    master, slave = pty.openpty()
    try:
        for d in ("netmail", "inbound", "packets", "nodelist"):
            os.mkdir(os.path.join(work, d))
        subprocess.run([QZCFG, work, f"main_path={work}/", f"netmail_dir={work}/netmail/",
                        f"inbound_dir={work}/inbound/", f"packets_dir={work}/packets/",
                        f"nodelist_dir={work}/nodelist/", f"log_file={work}/qz.log",
                        "log_mask=0xFFFF", "modem.port=1"],
                       check=True, capture_output=True)
        env = dict(os.environ, QZ=work, QZ_COM1=os.ttyname(slave), QZ_FAST_CLOCK="1")
        env.pop("TASK", None)
        r = subprocess.run([QZOS2], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, encoding="latin-1", timeout=120)
        out = r.stdout + r.stderr
        assert r.returncode == 12, (r.returncode, out)
        assert "Fatal error: " + text_of("NOMODEM") in out, out
        log = open(os.path.join(work, "qz.log"), encoding="latin-1").read()
        assert text_of("INITMODEM") in log, log
        # The fatal-error routine logs the text with the code as its marker.
        assert re.search("^\x0c \\d\\d:\\d\\d:\\d\\d  " + re.escape(text_of("NOMODEM")), log,
                         re.M), log
        assert text_of("WAITING") not in log, log
        # A line that never answered a call still has its day's counters, so
        # that its day rolls over.
        today = open(os.path.join(work, "TODAY.QZ"), "rb").read()
        assert len(today) == 18 and today[2:] == bytes(16), today
    finally:
        os.close(master)
        os.close(slave)
        shutil.rmtree(work, ignore_errors=True)
    print("a silent modem ends the mailer with 12, its TODAY made at start")


if __name__ == "__main__":
    main()
