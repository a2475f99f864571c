"""What the end-to-end drivers share: installations of the mailer written with qzcfg,
their nodelist compiled with qznc, the virtual modem, the mailer run headless on a
line, bounded waits on its log and files, and the clean-up.

Every wait is bounded; nothing here stands in for the mailer."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rigs"))
# Shared with the other drivers; the system drivers take them from here.
from common import check, files_in, plain_log, read, stop, wait_until  # noqa: E402,F401
from ifcico_rig import (IFCICO, IFINDEX, NODELIST, IfcicoRun, folder_settings,  # noqa: E402,F401
                        node_line, number_of, packet, phone_of, random_bytes)


class Install:
    """One installation: its own QZ directory, configuration, nodelist and log."""

    def __init__(self, rig, name, address, settings, system_name=None):
        self.rig = rig
        self.name = name
        self.address = address
        self.dir = d = os.path.join(rig.T, name)
        for sub in ("in", "sec", "net", "pkt", "nl", "pub"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        text = f"""main_address={address}
system_name={system_name or "Station " + name}
location=Loopback
phone=1-555-0000
nodelist_flags=CM,XA
user_name.0=Sysop {name}
user_rights.0=0xFFFF
{folder_settings(d)}log_mask=0xFFFF
modem.max_rate=33600
modem.port=1
rings=1
event.A.answer=1
event.A.act_echomail=1
event.A.act_netmail=1
event.A.act_files=1
echomail_errorlevel=0
netmail_errorlevel=0
echo_net_errorlevel=0
""" + settings
        self.settings = text
        self.reconfigure("")

    def reconfigure(self, extra):
        """Writes the configuration again with more settings."""
        r = subprocess.run([self.rig.bin("qzcfg"), self.dir],
                           input=(self.settings + extra).encode(), capture_output=True, timeout=30)
        check(r.returncode == 0, "configuration of %s written" % self.name, r.stderr.decode())

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def nodelist(self, nodes, extra_ctl=""):
        """Compiles a nodelist of the given (node, name) with qznc."""
        body = "".join(node_line(n, nm, phone_of(n)) for n, nm in nodes)
        with open(self.path("nl", "TESTNET.001"), "w", newline="") as f:
            f.write(NODELIST.format(nodes=body))
        with open(self.path("QZNC.CTL"), "w", newline="") as f:
            f.write("; the test net\r\nNodelist TESTNET.* 2:999/0\r\n" + extra_ctl)
        env = dict(os.environ, QZ=self.dir)
        env.pop("TASK", None)
        r = subprocess.run([self.rig.bin("qznc"), "/Q"], env=env, capture_output=True,
                           timeout=60, cwd=self.dir)
        check(r.returncode == 0 and os.path.exists(self.path("nl", "TSRON.NDX")),
              "qznc compiled the nodelist of %s" % self.name, r.stdout.decode(errors="replace"))

    def route(self, text):
        with open(self.path("ROUTE.QZ"), "w", newline="") as f:
            f.write(text.replace("\n", "\r\n"))

    def message(self, dest, to, subject, attr, text="", orig=None):
        """A stored netmail message, written with the mailer's own message writer;
        returns its path."""
        body = os.path.join(self.rig.T, "body.txt")
        with open(body, "w") as f:
            f.write(text)
        cmd = [self.rig.bin("qznetmail"), "-main", self.address, "-netmail", self.path("net") + "/",
               "-inbound", self.path("in") + "/", "-secure", self.path("sec") + "/",
               "-packets", self.path("pkt") + "/", "write", orig or self.address, dest,
               "Sysop " + self.name, to, subject, "0x%X" % attr, body]
        r = subprocess.run(cmd, capture_output=True, timeout=30)
        check(r.returncode == 0, "message %r stored at %s" % (subject[:30], self.name),
              r.stderr.decode())
        return r.stdout.decode().strip()

    def hook(self, base, task=None):
        """A received-mail hook file that leaves a mark when it runs."""
        name = base + ("%02d" % task if task else "") + ".CMD"
        path = self.path(name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho ran >> \"%s.ran\"\n" % path)
        os.chmod(path, 0o755)
        return path + ".ran"

    def log(self, task=None):
        p = self.path("qz%s.log" % (task or ""))
        return open(p, errors="replace", newline="").read() if os.path.exists(p) else ""

    def settled_after(self, marker, task=None):
        """True once the log shows the mailer waiting for calls again after marker."""
        text = self.log(task)
        at = text.rfind(marker)
        return at >= 0 and "Waiting for calls" in text[at:]

    def netmail(self):
        """(name, bytes) of every stored message."""
        return [(n, read(self.path("net", n))) for n in files_in(self.path("net"))
                if n.upper().endswith(".MSG")]

    def start(self, line_path, task=None, extra_env=None):
        """Runs the mailer headless on the line; with task, as that line number."""
        env = dict(os.environ, QZ=self.dir)
        env.pop("TASK", None)
        env.pop("TOTALTASK", None)
        port = 1
        if task:
            env["TASK"] = str(task)
            port = task
        env["QZ_COM%d" % port] = line_path
        if extra_env:
            env.update(extra_env)
        err = open(os.path.join(self.rig.T, "%s%s.err" % (self.name, task or "")), "wb")
        p = subprocess.Popen([self.rig.bin("qzos2")], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=err, cwd=self.dir)
        err.close()
        self.rig.procs.append(p)
        return p


def msg_attr(raw):
    """The attribute word of a stored message."""
    return struct.unpack_from("<H", raw, 186)[0]


class Rig(IfcicoRun):
    """A run of the system drivers: Rig(BIN_DIR, prefix), or with root=FOLDER in that
    folder (made when missing) instead of a new temporary one."""

    def vmodem(self, dial=(), args=()):
        """Starts the virtual modem with every line asked for so far; what each line's
        user sends and gets is kept in trace/."""
        os.makedirs(os.path.join(self.T, "trace"), exist_ok=True)
        return super().vmodem(dial, args, ring_ms=300, connect_ms=100,
                              trace=os.path.join(self.T, "trace"))

    def trace(self, number, direction):
        """What the user of line number sent ("in") or got ("out") so far."""
        p = os.path.join(self.T, "trace", "%s.%s" % (number, direction))
        return read(p) if os.path.exists(p) else b""

    stop = staticmethod(stop)


def drive(bin_dir, prefix, run):
    """run(rig) on a rig of its own, PASS when it returns; the rig is cleaned up."""
    rig = Rig(bin_dir, prefix)
    try:
        run(rig)
        print("PASS")
    finally:
        rig.cleanup()


def count(text, what):
    return text.count(what)

