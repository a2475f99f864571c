"""What the nodelist compiler must produce from a test set, worked out here from
the same files without the compiler's code: the console transcript, the keys of
TSRON.NDX and QZNAMES.NDX with their record positions (in the order the index
gives them), and FILEIDX.QZX. Also a reader of index files from their bytes.
"""
import os
import re
import struct

FE = b"\xfe"


# --- C conversions -----------------------------------------------------------

def c_atoi(b):
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?\d+)", b)
    return int(m.group(1)) if m else 0


def u16(v):
    return v & 0xFFFF


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def scan_hu(text, fmt_seps):
    """sscanf with "%hu<sep>%hu<sep>%hu": the values matched, in order."""
    out = []
    pos = 0
    for i in range(len(fmt_seps) + 1):
        m = re.match(rb"[ \t\n\v\f\r]*([+-]?\d+)", text[pos:])
        if not m:
            break
        out.append(u16(int(m.group(1))))
        pos += m.end()
        if i < len(fmt_seps):
            if text[pos:pos + 1] != fmt_seps[i]:
                break
            pos += 1
    return out


def cstr(b):
    return b.split(b"\0", 1)[0]


def cut_line_end(b):
    m = re.search(rb"[\r\n]", b)
    return b[:m.start()] if m else b


def take_field(p):
    """The text up to the next comma, and what follows it (None without a comma)."""
    i = p.find(b",")
    return (p, None) if i < 0 else (p[:i], p[i + 1:])


def list_lines(data):
    """Lines with their offsets as the compiler's line reader gives them: without
    the line feed, cut to 254 bytes; a last line without a line feed is not given."""
    pos = 0
    while True:
        lf = data.find(b"\n", pos)
        if lf < 0:
            return
        yield pos, data[pos:lf][:254]
        pos = lf + 1


# --- files without regard to case -----------------------------------------------

def find_ci(path):
    """The path as spelt on disk, or None."""
    path = path.replace(b"\\", b"/")
    if os.path.exists(path):
        return path
    d, name = os.path.split(path)
    d = find_ci(d) if d and not os.path.isdir(d) else d
    if d is None:
        return None
    for e in os.listdir(d or b"."):
        if e.lower() == name.lower():
            return os.path.join(d, e)
    return None


def wild(pattern, name):
    p, n = pattern.lower(), name.lower()
    rx = b"".join(b".*" if c == b"*" else b"." if c == b"?" else re.escape(c)
                  for c in (p[i:i + 1] for i in range(len(p))))
    if re.fullmatch(rx, n, re.S):
        return True
    return p.endswith(b".*") and b"." not in n and wild(p[:-2], n)


# --- the run --------------------------------------------------------------------

class Entry:
    def __init__(self):
        self.type, self.status, self.address, self.sysop, self.offset = b"N", b"@", b"", b"", 0


class Compiler:
    def __init__(self, root, quiet=False, task=None):
        self.root = root.encode() if isinstance(root, str) else root
        self.quiet = quiet
        self.task = task
        self.out = bytearray()
        self.node_keys = []   # (key, position) in insertion order
        self.name_keys = []
        self.file_map = bytearray()
        self.excluded = [False] * 256

    def expand(self, path):
        n = c_atoi(self.task.encode()) if self.task else 0
        num = b"%d" % n if n > 0 else b""
        return path.replace(b"$TASK$", num, 1)

    def write(self, b):
        self.out += b

    def run(self):
        self.write(b"Tessaron/2 Nodelist compiler V 1.03\n\n\n")
        self.write(FE + b" Press ESC to stop\r\n")
        setup = self.expand(self.root + b"/SETUP.QZ")
        self.write(FE + b" Loading cfg file from '%s'\n" % setup)
        rec = open(setup, "rb").read()
        if len(rec) != 12335:
            self.write(FE + b" Warning (%s); expected 12335 bytes, read %d\n" % (setup, len(rec)))
        rec = rec.ljust(12335, b"\0")
        field = lambda off, size: cstr(rec[off:off + size - 1])
        self.main_path = field(1061, 50)
        self.nl_dir = field(1361, 50)
        zone = scan_hu(field(143, 25), [])
        self.main_zone = u16(zone[0]) if zone else 0
        self.name_index = struct.unpack_from("<H", rec, 11200)[0] != 0
        self.as_written = struct.unpack_from("<H", rec, 11385)[0] != 0
        ctl = find_ci(self.expand(self.main_path + b"QZNC.CTL"))
        self.ctl = open(ctl, "rb").read()
        self.write(FE + b" Creating node index\n")
        self.run_pass(0)
        if self.name_index:
            self.write(FE + b" Creating name index\n")
            self.run_pass(1)
        self.write(FE + b" Completed; compile time 00:00\n")
        return self

    def run_pass(self, pass_no):
        self.pass_no = pass_no
        self.file_number = 0
        self.zone = self.net = self.hub = self.boss = 0
        lines = self.ctl.split(b"\n")[:-1]  # a last line without a line end is not taken
        for number, line in enumerate(lines, 1):
            line = re.split(rb"[\r\n;]", line[:259])[0]
            words = [w for w in re.split(rb"[ \t]+", line) if w]
            if not words:
                continue
            kw = words[0].lower()
            if kw == b"exclude":
                self.exclude(words[1:])
                continue
            if kw not in (b"nodelist", b"pointlist"):
                continue
            if len(words) < 2:
                self.write(FE + b" Error at line %d ( short )\n" % number)
                continue
            addr = scan_hu(words[2], [b":", b"/"]) if len(words) > 2 else []
            addr += [0] * (3 - len(addr))
            self.find_and_compile(words[1], kw == b"pointlist", *addr)
            self.file_number = u16(self.file_number + 1)

    def exclude(self, words):
        marked = 0
        for w in words:
            z = c_atoi(w)
            if 1 <= z <= 255:
                self.excluded[z] = True
                marked += 1
            else:
                self.write(FE + b" Warning: Bad argument in EXCLUDE line: %s\n" % w)
        text = FE + b" Excluding zone%s " % (b"" if marked == 1 else b"s")
        text += b"".join(b"%d " % z for z in range(1, 256) if self.excluded[z])
        self.write(text + b"\n")

    def find_and_compile(self, name, point, zone, net, node):
        joined = self.expand(self.nl_dir + name)
        d, mask = os.path.split(joined)
        real_dir = find_ci(d)
        found = []
        if real_dir is not None:
            found = [e for e in os.listdir(real_dir)
                     if wild(mask, e) and os.path.isfile(os.path.join(real_dir, e))]
        if not found:
            self.write(b"? Unable to find '%s'\n" % joined)
            return
        newest = 0
        for e in found:
            dot = e.rfind(b".")
            newest = max(newest, c_atoi(e[dot + 1:]) if dot >= 0 else 0)
        path = joined
        if b".*" in name or b".?" in name:
            path = joined[:joined.rfind(b".")] + b".%03d" % u16(newest)
        real = find_ci(path)
        map_name = os.path.basename(real if real else path)
        self.compile_list(path, real, map_name, point, zone, net, node)

    def compile_list(self, path, real, map_name, point, zone, net, node):
        if self.pass_no == 0:
            self.file_map += b"%s %d\n" % (map_name, self.file_number)
        if point:
            self.write(FE + b" Compiling %s...\r\n" % path)
        if real is None:
            self.write(b"? Unable to open '%s' for reading%s" % (path, b"\n" if point else b"\r\n"))
            return
        data = open(real, "rb").read()
        if point:
            self.zone = zone or self.zone
            self.net = net or self.net
            self.boss = node or self.boss
        elif zone:
            self.zone = zone
        it = list_lines(data)
        systems = 0
        read = self.read_point if point else self.read_node
        while True:
            r, e = read(it)
            if r == 0:
                break
            if r == 1 and e is not None:
                if not self.quiet:
                    if self.pass_no == 0:
                        self.write(FE + b" Adding Zone: %d, Net: %d          \r" % (self.zone, self.net))
                    else:
                        self.write(FE + b" Adding %s       \r" % e.address)
                self.add_keys(e)
                systems += 1
        pad = b"                        " if point else b"                  "
        self.write(FE + b" Added %s ( %d systems )%s\r\n" % (path, systems, pad))

    def excluded_zone(self):
        return self.zone < 256 and self.excluded[self.zone]

    def read_node(self, it):
        if self.zone == 0:
            self.zone = self.main_zone
        for off, raw in it:
            line = cstr(raw).lstrip(b" ")
            if line and line[:1] not in (b"\r", b";"):
                break
        else:
            return 0, None
        line = cut_line_end(line)
        if b"," not in line:
            return 0, None
        kw, rest = line.split(b",", 1)
        field, after = take_field(rest)
        number = u16(c_atoi(field))
        e = Entry()
        e.offset = off
        low = kw.lower()
        if kw == b"Region" or low == b"host":
            e.type = e.status = b"O"
            self.net, self.hub = number, 0
            if after is None:
                return 1, None
        elif low == b"point":
            self.write(b"! POINT keyword in NODELIST is not supported\n")
            return 1, None
        elif low == b"zone":
            e.type = e.status = b"Z"
            self.zone = self.net = number
            self.hub = 0
            if after is None:
                return 1, None
        if self.excluded_zone():
            return 2, None
        if low == b"hub":
            e.status, self.hub = b"H", number
        elif low == b"hold":
            e.status = b"L"
        elif low == b"pvt":
            e.status = b"P"
        elif low == b"down":
            e.status = b"D"
        node = 0 if e.type in (b"Z", b"O") else number
        if after is None:
            return 1, None
        fields = []
        p = after
        for _ in range(5):
            f, p = take_field(p)
            if p is None:
                return 1, None
            fields.append(f)
        e.sysop = fields[2]
        e.hub = self.hub
        e.address = b"%05d:%05d/%05d" % (s16(self.zone), s16(self.net), s16(node))
        return 1, e

    def read_point(self, it):
        if self.zone == 0:
            self.zone = self.main_zone
        for off, raw in it:
            line = cut_line_end(cstr(raw))
            if line and line[:1] != b";":
                break
        else:
            return 0, None
        kwlen = line.find(b",")
        boss = kwlen == 4 and line[:4].lower() == b"boss"
        if not boss and self.excluded_zone():
            return 2, None
        if b"," not in line:
            return 0, None
        p = line[line.find(b",") + 1:]
        if boss:
            field = take_field(p)[0]
            if b":" in field:
                v = scan_hu(field, [b":", b"/"])
                for name, val in zip(("zone", "net", "boss"), v):
                    setattr(self, name, val)
            else:
                v = scan_hu(field, [b"/"])
                for name, val in zip(("net", "boss"), v):
                    setattr(self, name, val)
            return 2, None
        field, p = take_field(p)
        point = u16(c_atoi(field))
        fields = []
        for _ in range(4):
            if p is not None:
                f, p = take_field(p)
                fields.append(f)
        if p is None:
            self.write(b"\r\n" + FE + b" Warning: Bad line at offset %d: '%s'\r\n" % (off, line))
            return 1, None
        e = Entry()
        e.offset = off
        e.type, e.status = b"P", b"#"
        e.sysop = fields[2]
        self.hub = 0
        e.hub = 0
        e.address = b"%05d:%05d/%05d.%05d" % (self.zone, self.net, self.boss, point)
        return 1, e

    def add_keys(self, e):
        if self.pass_no == 0:
            tail = b" %d %d %s" % (self.file_number, e.hub, e.status)
            self.node_keys.append((e.type + e.address[:35] + tail, e.offset))
            if e.type not in (b"N", b"P"):
                self.node_keys.append((b"N" + e.address[:35] + tail, e.offset))
        else:
            self.name_keys.append((name_key(e.sysop, e.address, self.as_written), e.offset))

    def index_order(self, keys):
        """By key, bytewise; among equal keys the newest first."""
        return sorted(reversed(keys), key=lambda kv: kv[0])


def name_key(sysop, address, as_written):
    if as_written:
        name = sysop[:35] + b"_"
    elif b"_" in sysop:
        u = sysop.index(b"_")
        name = sysop[u + 1:] + b"_" + sysop[:u]
    else:
        name = sysop
    return name.lower()[:32] + b" " + address[:32]


# --- index files ----------------------------------------------------------------

class IndexError_(Exception):
    pass


def read_index(path):
    """(keys in order as (key, position), levels, size), checking the tree's shape."""
    data = open(path, "rb").read()
    if len(data) < 1030 or (len(data) - 1030) % 1024:
        raise IndexError_("bad size %d" % len(data))
    free_head, levels = struct.unpack_from("<ih", data, 1024)
    out = []
    seen = set()

    def block(pos):
        if pos == 0:
            return data[0:1024]
        if pos < 1030 or (pos - 1030) % 1024 or pos + 1024 > len(data) or pos in seen:
            raise IndexError_("bad block position %d" % pos)
        seen.add(pos)
        return data[pos:pos + 1024]

    def walk(pos, depth):
        b = block(pos)
        own, used, left = struct.unpack_from("<ihi", b, 0)
        if own != pos or not 0 <= used <= 1014:
            raise IndexError_("bad block at %d" % pos)
        leaf = left == -1
        if leaf != (depth == levels - 1):
            raise IndexError_("leaf at depth %d of %d levels" % (depth, levels))
        if not leaf:
            walk(left, depth + 1)
        off = 10
        while off < 10 + used:
            child, rec = struct.unpack_from("<ii", b, off)
            end = b.index(b"\0", off + 8)
            out.append((b[off + 8:end], rec))
            if not leaf:
                walk(child, depth + 1)
            off = end + 1
        if off != 10 + used:
            raise IndexError_("entries do not fill bytes used at %d" % pos)

    walk(0, 0)
    keys = [k for k, _ in out]
    if keys != sorted(keys):
        raise IndexError_("keys out of order")
    return out, levels, len(data)
