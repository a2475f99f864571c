"""What the drivers against ifcico share: the test net, ifcico's configuration for a
test node, a run with its virtual modem lines, ifcico's locks and logs, our own
programs on a line with a configuration written by qzcfg, and the type-2+ packets
and seeded bytes they exchange."""
import os
import struct
import subprocess

from common import Run, check, fail, plain_log, stop
from vmodem_rig import start_vmodem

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


def ifcico_nodelist(T, nodes, end=""):
    """ifcico's nodelist of the test net with the given (node, name)."""
    os.makedirs(os.path.join(T, "ifc", "nl"), exist_ok=True)
    body = "".join(node_line(n, name, phone_of(n)) for n, name in nodes)
    with open(os.path.join(T, "ifc", "nl", "nodelist"), "w", newline="") as f:
        f.write(NODELIST.format(nodes=body)[:-1] + end)


def ifcico_config(T, name, address, password_for, port, options="NoHydra"):
    d = os.path.join(T, "ifc", name)
    for sub in ("log", "in", "in.list", "in.prot", "out", "pub"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    text = f"""logfile {d}/log/iflog
debugfile {d}/log/ifdebug
verbose 0
address {address}@fidonet
password {password_for} SECRET
inbound {d}/in
listinbound {d}/in.list
protinbound {d}/in.prot
outbound {d}/out
public {d}/pub
nodelist {T}/ifc/nl/nodelist
sequencer {d}/seq
ModemPort {port}
ModemReset ATZ\\r
ModemDial ATDT\\T\\r
ModemOK OK
ModemConnect CONNECT
ModemError BUSY
ModemError NO\\sCARRIER
ModemError NO\\sANSWER
TimeoutReset 5
TimeoutConnect 60
Name Test node {name}
Location Loopback
SysOp Sysop {name}
Phone 1-555-000{address[-1]}
Speed 33600
Flags XA,CM,V34
options {options}
"""
    path = os.path.join(d, "config")
    with open(path, "w") as f:
        f.write(text)
    return path


def folder_settings(d):
    """The folders of an installation in d, for qzcfg."""
    return f"""main_path={d}/
inbound_dir={d}/in/
secure_inbound_dir={d}/sec/
netmail_dir={d}/net/
packets_dir={d}/pkt/
nodelist_dir={d}/nl/
log_file={d}/qz.log
"""


# What our configuration starts with; each driver adds its own lines.
OUR_SETTINGS = """main_address={address}
system_name=Tessaron Test {name}
location=Loopback
phone=1-555-0002
nodelist_flags=CM,XA
user_name.0=Test Sysop
flag_dir={d}/flags/
{folders}modem.max_rate=33600
modem.port=1
rings=1
"""


class IfcicoRun(Run):
    """A run against ifcico: the programs of BIN_DIR, the vmodem lines asked for, the
    ifcico nodes below T/ifc."""

    def __init__(self, bin_dir, prefix, root=None, line_prefix="l"):
        super().__init__(prefix, root)
        self.bin_dir = os.path.abspath(bin_dir)
        self.line_prefix = line_prefix
        self.lines = {}
        self.vm = None

    def bin(self, name):
        return os.path.join(self.bin_dir, name)

    def line(self, number):
        """The path of the virtual modem line answering to number."""
        if number not in self.lines:
            # ifcico locks a line by its base name in /var/lock: names of this run only.
            self.lines[number] = os.path.join(
                self.T, "%s%s%s" % (self.line_prefix, number, os.path.basename(self.T)[-8:]))
        return self.lines[number]

    def vmodem(self, dial=(), args=(), ring_ms=500, connect_ms=200, trace=None):
        """Starts the virtual modem with every line asked for so far."""
        timing = ["--dial-ms", "100", "--ring-ms", str(ring_ms), "--connect-ms", str(connect_ms)]
        if trace:
            timing += ["--trace", trace]
        self.vm = start_vmodem(self.bin("vmodem"), self.lines, self.path("vmodem.log"), dial,
                               timing + list(args), run=self)
        return self.vm

    def vmodem_log(self):
        p = self.path("vmodem.log")
        return open(p, errors="replace").read() if os.path.exists(p) else ""

    def stop_vmodem(self):
        stop(self.vm)
        self.vm = None

    # ifcico's side.

    def ifcico_node(self, name, address, password_for, port, options="NoHydra"):
        """A node of ifcico with its nodelist index; returns its configuration."""
        conf = ifcico_config(self.T, name, address, password_for, port, options)
        subprocess.run([IFINDEX, "-I", conf], capture_output=True, timeout=30)
        return conf

    def ifcico(self, conf, *args, line=None, **kw):
        """ifcico on its node's configuration (calling from line when given)."""
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.PIPE)
        cmd = [IFCICO, "-I", conf] + (["-l", line] if line else []) + list(args)
        return self.popen(cmd, cwd=self.T, **kw)

    def ifcico_outbound(self, name, node, packet=None, flo=None, req=None):
        """What ifcico node name has for 2:999/node: a packet, the lines of its file
        list ("^" before a name: delete once sent), a request list."""
        base = self.path("ifc", name, "out", "03e7%04x" % node)
        if packet is not None:
            with open(base + ".out", "wb") as f:
                f.write(packet)
        if flo is not None:
            with open(base + ".flo", "w") as f:
                f.write("".join(line + "\n" for line in flo))
        if req is not None:
            with open(base + ".req", "w") as f:
                f.write(req)

    def stop_ifcico(self, p):
        """ifcico on a ringing line sees no hang-up: it would wait out its transfer."""
        stop(p, 30)
        self.release()

    def ifcico_log(self, name):
        path = self.path("ifc", name, "log", "iflog")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def release(self):
        """What a stopped ifcico leaves: its busy flags and the locks of this run's lines."""
        # An ifcico still ending removes its own between the look and ours.
        def remove(path):
            try:
                os.remove(path)
            except FileNotFoundError:
                pass
        for root, _, names in os.walk(self.path("ifc")):
            for n in names:
                if n.endswith(".bsy"):
                    remove(os.path.join(root, n))
        for path in self.lines.values():
            remove("/var/lock/LCK.." + os.path.basename(path))

    # Our side: a program of ours on a line, its configuration written by qzcfg.

    def our_config(self, name, address, settings, dirs=("flags", "in", "sec", "net", "pkt", "nl")):
        d = self.path(name)
        for sub in dirs:
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        text = OUR_SETTINGS.format(address=address, name=name, d=d,
                                   folders=folder_settings(d)) + settings
        r = subprocess.run([self.bin("qzcfg"), d], input=text.encode(),
                           capture_output=True, timeout=30)
        check(r.returncode == 0, "configuration " + name + " written", r.stderr.decode())
        return d

    @staticmethod
    def our_log(d, stderr=""):
        """What the program said and its log, the times taken out."""
        text = stderr
        log = os.path.join(d, "qz.log")
        if os.path.exists(log):
            with open(log, errors="replace", newline="") as f:
                text += f.read()
        return plain_log(text)

    def start_ours(self, program, d, line, *args, cwd=None, quiet=False):
        """Our program on configuration d with line as its first port; quiet runs it
        with no input and its output dropped (the mailer), else its output is kept."""
        env = dict(os.environ, QZ=d, QZ_COM1=line)
        env.pop("TASK", None)
        if quiet:
            io = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
        else:
            io = dict(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return self.popen([self.bin(program)] + list(args), env=env, cwd=cwd, **io)

    @staticmethod
    def finish(p, timeout):
        """Its exit code and what it said, once it ends within timeout seconds."""
        try:
            _out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            _out, err = p.communicate()
            fail("timed out: %s" % err.decode(errors="replace"))
        return p.returncode, err.decode(errors="replace")


def crc16(data):
    """The CRC-16/XMODEM of EMSI packets and hellos."""
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def packet(orig, dest, password, messages):
    """A type-2+ packet: (from, to, subject, text) messages from orig to dest."""
    oz, on, of = orig
    dz, dn, df = dest
    h = struct.pack("<12H", of, df, 2026, 11, 17, 4, 13, 36, 0, 2, on, dn)
    h += bytes([0xFE, 2]) + password.encode().ljust(8, b"\0")[:8]
    h += struct.pack("<HHHH", oz, dz, 0, 0x0100) + bytes([0, 14])
    h += struct.pack("<HHHHH", 0x0001, oz, dz, 0, 0) + b"\0" * 4
    assert len(h) == 58
    body = b""
    for frm, to, subject, text in messages:
        body += struct.pack("<7H", 2, of, df, on, dn, 0x0001, 0)
        body += b"17 Dec 26  04:13:36\0" + to.encode() + b"\0" + frm.encode() + b"\0"
        body += subject.encode() + b"\0"
        body += ("\x01INTL %d:%d/%d %d:%d/%d\r\x01MSGID: %d:%d/%d 12345678\r" %
                 (dz, dn, df, oz, on, of, oz, on, of)).encode()
        body += text.encode() + b"\0"
    return h + body + b"\0\0"


def random_bytes(n, seed):
    x = seed
    out = bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)
