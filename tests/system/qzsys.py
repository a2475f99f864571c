"""What the end-to-end drivers share: installations of the mailer written with qzcfg,
their nodelist compiled with qznc, the virtual modem, the mailer run headless on a
line, bounded waits on its log and files, and the clean-up.

Every wait is bounded; nothing here stands in for the mailer."""
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mailer", "line"))
from ifcico_rig import packet, random_bytes  # noqa: E402,F401  (shared with the ifcico drivers)

IFCICO = "/usr/lib/ifmail/ifcico"
IFINDEX = "/usr/lib/ifmail/ifindex"

# The test net: node n answers at 1-555-000n on the virtual modem.
NODELIST = ("Zone,2,Test_Zone,Loopback,Zone_Sysop,-Unpublished-,300,CM\r\n"
            "Host,999,Test_Net,Loopback,Net_Sysop,-Unpublished-,300,CM\r\n"
            "{nodes}\x1a")


def node_line(node, name, phone):
    return ",%d,%s,Loopback,Sysop_%s,%s,33600,CM,XA,V34\r\n" % (node, name, name[-1], phone)


def number_of(node):
    return "1555000%d" % node


def phone_of(node):
    return "1-555-000%d" % node


class Failure(SystemExit):
    pass


def check(cond, msg, *texts):
    if not cond:
        for t in texts:
            print("----\n" + (t if isinstance(t, str) else repr(t)))
        print("FAIL:", msg)
        raise Failure(1)
    print("ok:", msg)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(d):
    return sorted(os.listdir(d)) if os.path.isdir(d) else []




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
main_path={d}/
inbound_dir={d}/in/
secure_inbound_dir={d}/sec/
netmail_dir={d}/net/
packets_dir={d}/pkt/
nodelist_dir={d}/nl/
log_file={d}/qz.log
log_mask=0xFFFF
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


class Rig:
    def __init__(self, bin_dir, prefix, root=None):
        """With root, the run lives in that folder (made when missing) instead of a
        new temporary one."""
        self.bin_dir = os.path.abspath(bin_dir)
        if root:
            os.makedirs(root, exist_ok=True)
            self.T = os.path.abspath(root)
        else:
            self.T = tempfile.mkdtemp(prefix=prefix)
        self.procs = []
        self.vm = None
        self.lines = {}

    def bin(self, name):
        return os.path.join(self.bin_dir, name)

    def line(self, number):
        """The path of the virtual modem line answering to number."""
        if number not in self.lines:
            # ifcico locks a line by its base name in /var/lock: names of this run only.
            self.lines[number] = os.path.join(
                self.T, "l%s%s" % (number, os.path.basename(self.T)[-8:]))
        return self.lines[number]

    def vmodem(self, dial=(), args=()):
        """Starts the virtual modem with every line asked for so far; what each line's
        user sends and gets is kept in trace/."""
        os.makedirs(os.path.join(self.T, "trace"), exist_ok=True)
        cmd = [self.bin("vmodem"), "--dial-ms", "100", "--ring-ms", "300",
               "--connect-ms", "100", "--log", os.path.join(self.T, "vmodem.log"),
               "--trace", os.path.join(self.T, "trace")] + list(args)
        for n, path in self.lines.items():
            cmd += ["--line", "%s=%s" % (n, path)]
        for d in dial:
            cmd += ["--dial", d]
        self.vm = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(self.vm)
        r, _, _ = select.select([self.vm.stdout], [], [], 10)
        check(r and b"vmodem ready" in self.vm.stdout.readline(), "vmodem is up")
        return self.vm

    def trace(self, number, direction):
        """What the user of line number sent ("in") or got ("out") so far."""
        p = os.path.join(self.T, "trace", "%s.%s" % (number, direction))
        return read(p) if os.path.exists(p) else b""

    def vmodem_log(self):
        p = os.path.join(self.T, "vmodem.log")
        return open(p, errors="replace").read() if os.path.exists(p) else ""

    @staticmethod
    def stop(p, timeout=20):
        if p and p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def stop_vmodem(self):
        self.stop(self.vm)
        self.vm = None

    def cleanup(self, keep=False):
        """Stops every process and clears the locks; keep leaves the folder."""
        for p in self.procs:
            self.stop(p)
        # ifcico's busy flags in its outbound.
        for root, _, names in os.walk(os.path.join(self.T, "ifc")):
            for n in names:
                if n.endswith(".bsy"):
                    os.remove(os.path.join(root, n))
        for path in self.lines.values():
            lock = "/var/lock/LCK.." + os.path.basename(path)
            if os.path.exists(lock):
                os.remove(lock)
        if keep:
            pass
        elif os.environ.get("QZ_KEEP"):
            print("kept:", self.T)
        else:
            shutil.rmtree(self.T, ignore_errors=True)


def plain_log(text):
    """The log without its times, for comparisons."""
    return re.sub(r"(?m)^(.) \d\d:\d\d:\d\d  ", r"\1 ", text)


def count(text, what):
    return text.count(what)

