"""A hostile caller (or answerer) on a vmodem line: the modem, EMSI, the FTS-0006
hello and Zmodem spoken frame by frame, so that a driver can send whatever a
remote may send, and type-2+ packets with messages of any kludges.

Every read is bounded; a call that ends (NO CARRIER) or falls silent raises Ended."""
import binascii
import struct
import time

from vmodem_rig import Line

ZPAD, ZDLE = 0x2A, 0x18
ZBIN, ZHEX, ZBIN32 = 0x41, 0x42, 0x43
(ZRQINIT, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF,
 ZFERR, ZCRC) = range(14)
ZCRCE, ZCRCG, ZCRCQ, ZCRCW = b"hijk"
ESCAPED = {0x10, 0x11, 0x13, ZDLE, 0x90, 0x91, 0x93, 0x0D, 0x8D}
ZRINIT_FLAGS = bytes([0, 0, 0, 0x23])  # full duplex, overlapped I/O, CRC-32

HANGUP = b"NO CARRIER"


class Ended(Exception):
    """The call ended, or the other side fell silent past the bound."""


def crc16(data, crc=0):
    return binascii.crc_hqx(data, crc)


def escape(data):
    out = bytearray()
    for c in data:
        if c in ESCAPED:
            out += bytes([ZDLE, c ^ 0x40])
        else:
            out.append(c)
    return bytes(out)


class Caller:
    """The rig's end of one vmodem line, with the modem's commands and a byte
    reader that notices the end of the call."""

    def __init__(self, path, timeout=20.0):
        self.line = Line(path)
        self.timeout = timeout
        self.buf = b""
        self.tail = b""
        self.crc32 = False
        self.on_line = False
        self.acknowledged = False  # the other side took our handshake

    def close(self):
        self.line.close()

    # --- bytes -----------------------------------------------------------------
    def send(self, data):
        self.line.send(data)

    def byte(self, timeout=None):
        if not self.buf:
            end = time.monotonic() + (timeout or self.timeout)
            while not self.buf:
                left = end - time.monotonic()
                if left <= 0:
                    raise Ended("nothing more came; last %r" % self.tail)
                self.buf = self.line._read(left)
        c, self.buf = self.buf[0], self.buf[1:]
        self.tail = (self.tail + bytes([c]))[-40:]
        if self.tail.endswith(HANGUP):
            self.on_line = False
            raise Ended("NO CARRIER")
        return c

    def until(self, wants, timeout=None):
        """Reads until one of wants; returns what was read."""
        got = b""
        end = time.monotonic() + (timeout or self.timeout)
        while not any(w in got for w in wants):
            got += bytes([self.byte(max(0.01, end - time.monotonic()))])
        return got

    # --- the modem ---------------------------------------------------------------
    def dial(self, number, tries=30):
        """Dials until the call is taken; a line busy with its own call is tried
        again once it is free."""
        self.acknowledged = False
        for _ in range(tries):
            self.send(b"ATDT%s\r" % number.encode())
            got = self.until([b"CONNECT", b"BUSY", b"NO "])
            if b"CONNECT" in got:
                self.until([b"\n"])
                self.on_line = True
                return
            if b"BUSY" not in got:
                break
            time.sleep(1)  # the poll's pace while the other side is in a call
        raise Ended("dial: %r" % got)

    def answer(self, timeout=60):
        """Waits for a ring and takes the call."""
        self.acknowledged = False
        self.until([b"RING"], timeout)
        self.send(b"ATA\r")
        self.until([b"CONNECT"])
        self.until([b"\n"])
        self.on_line = True

    def hang_up(self):
        """Drops DTR until the modem says the call is over (at once when it has)."""
        self.line.set_dtr(False)
        try:
            if self.on_line:
                self.until([HANGUP], 5)
        except Ended:
            pass
        self.on_line = False
        self.line.set_dtr(True)
        self.buf = self.tail = b""

    # --- EMSI --------------------------------------------------------------------
    @staticmethod
    def emsi_dat(addresses, password="", compat="ZAP,ZMO", name="Hostile"):
        text = ("{EMSI}{%s}{%s}{8N1,PUA}{%s}{FE}{%s}{1.0}{}{IDENT}"
                "{[%s][Nowhere][Mallory][-Unpublished-][33600][XA]}" %
                (addresses, password, compat, name, name))
        head = b"EMSI_DAT%04X" % len(text)
        body = head + text.encode()
        return b"**" + body + b"%04X\r" % crc16(body)

    def read_emsi_dat(self):
        """The other side's EMSI_DAT (text of the packet), checked."""
        self.until([b"EMSI_DAT"])
        length = int(bytes(self.byte() for _ in range(4)), 16)
        text = bytes(self.byte() for _ in range(length))
        check = int(bytes(self.byte() for _ in range(4)), 16)
        if check != crc16(b"EMSI_DAT%04X" % length + text):
            raise Ended("EMSI_DAT with a bad CRC")
        return text.decode("latin-1")

    def emsi_call(self, addresses, password=""):
        """The caller's EMSI handshake; returns the answerer's EMSI_DAT."""
        # The answerer's offer first: what comes before it is thrown away.
        self.until([b"EMSI_REQ"])
        self.send(b"**EMSI_INQC816\r")
        self.until([b"EMSI_REQ"])
        self.send(self.emsi_dat(addresses, password))
        self.until([b"EMSI_ACK"])
        self.acknowledged = True
        theirs = self.read_emsi_dat()
        self.send(b"**EMSI_ACKA490\r**EMSI_ACKA490\r")
        return theirs

    def emsi_answer(self, addresses, password=""):
        """The answerer's EMSI handshake on a call the mailer placed."""
        for _ in range(4):
            self.send(b"**EMSI_REQA77E\r")
            try:
                self.until([b"EMSI_INQ"], 5)
                break
            except Ended as e:
                if "CARRIER" in str(e):
                    raise
        # The caller drops what came before its offer: the request answers it.
        self.send(b"**EMSI_REQA77E\r")
        theirs = self.read_emsi_dat()
        self.send(b"**EMSI_ACKA490\r**EMSI_ACKA490\r")
        self.send(self.emsi_dat(addresses, password))
        self.until([b"EMSI_ACK"])
        self.acknowledged = True
        return theirs

    # --- the FTS-0006 hello ----------------------------------------------------------
    @staticmethod
    def hello(zone, net, node, point=0, password=b"", caps=0x0002 | 0x0004 | 0x0008 | 0x8000):
        h = struct.pack("<5H", 0x6F, 1, 0xFE, 1, 0) + b"Hostile".ljust(60, b"\0")
        h += b"Mallory".ljust(20, b"\0") + struct.pack("<4H", zone, net, node, point)
        h += password[:8].ljust(8, b"\0") + b"\0" * 8 + struct.pack("<H", caps) + b"\0" * 12
        assert len(h) == 128
        return h

    def hello_call(self, hello):
        """The caller's hello exchange; returns the answerer's hello."""
        # The answerer's offer first: what comes before it is thrown away. Then
        # YOOHOO again and again, as a real caller does, until the ENQ comes.
        self.until([b"EMSI_REQ"])
        for _ in range(10):
            self.send(b"\xf1")
            try:
                self.until([b"\x05"], 2)
                break
            except Ended as e:
                if "CARRIER" in str(e):
                    raise
        else:
            raise Ended("no ENQ for our YOOHOO")
        self.send(b"\x1f" + hello + struct.pack(">H", crc16(hello)))
        self.until([b"\x06"])
        self.acknowledged = True
        self.until([b"\xf1"])
        self.send(b"\x05")
        self.until([b"\x1f"])
        theirs = bytes(self.byte() for _ in range(128))
        check = (self.byte() << 8) | self.byte()
        self.send(b"\x06" if check == crc16(theirs) else b"?")
        return theirs

    def hello_answer(self, hello):
        """The answerer's hello exchange on a call the mailer placed; returns the
        caller's hello."""
        self.until([b" \r"])  # the caller wakes us, and offers once we answer
        self.send(b"\r")
        self.until([b"\xf1"])
        self.send(b"\x05")
        self.until([b"\x1f"])
        theirs = bytes(self.byte() for _ in range(128))
        check = (self.byte() << 8) | self.byte()
        if check != crc16(theirs):
            raise Ended("a hello with a bad CRC")
        self.send(b"\x06\xf1")
        self.until([b"\x05"])
        self.send(b"\x1f" + hello + struct.pack(">H", crc16(hello)))
        self.until([b"\x06"])
        self.acknowledged = True
        return theirs

    # --- Zmodem ------------------------------------------------------------------
    def hex_header(self, kind, pos=0, flags=None):
        h = bytes([kind]) + (flags if flags is not None else struct.pack("<I", pos))
        out = b"**\x18B" + binascii.hexlify(h + struct.pack(">H", crc16(h))) + b"\r\x8a"
        self.send(out if kind in (ZACK, ZFIN) else out + b"\x11")

    def bin_header(self, kind, pos=0, crc32=True, flags=None):
        h = bytes([kind]) + (flags if flags is not None else struct.pack("<I", pos))
        if crc32:
            self.send(b"*\x18C" + escape(h + struct.pack("<I", binascii.crc32(h))))
        else:
            self.send(b"*\x18A" + escape(h + struct.pack(">H", crc16(h))))

    def subpacket(self, data, end, crc32=True):
        if crc32:
            check = struct.pack("<I", binascii.crc32(data + bytes([end])))
        else:
            check = struct.pack(">H", crc16(data + bytes([end])))
        self.send(escape(data) + bytes([ZDLE, end]) + escape(check))

    def _zbyte(self):
        """One byte of a binary header or subpacket: (byte, None) or (None, end)."""
        while True:
            c = self.byte()
            if c in (0x11, 0x13, 0x91, 0x93):
                continue
            if c != ZDLE:
                return c, None
            c = self.byte()
            if c in (ZCRCE, ZCRCG, ZCRCQ, ZCRCW):
                return None, c
            if c == ZDLE:
                raise Ended("cancelled")
            return {0x6C: 0x7F, 0x6D: 0xFF}.get(c, c ^ 0x40), None

    def _zbytes(self, n):
        out = bytearray()
        for _ in range(n):
            c, end = self._zbyte()
            if end is not None:
                raise Ended("frame end inside a header")
            out.append(c)
        return bytes(out)

    def header(self, timeout=None):
        """The next header: (kind, the four bytes); a damaged one is skipped."""
        end = time.monotonic() + (timeout or self.timeout)
        while True:
            if time.monotonic() > end:
                raise Ended("no header")
            if self.tail.endswith(bytes([ZDLE] * 5)):
                raise Ended("cancelled")
            if self.byte() != ZPAD:
                continue
            c = self.byte()
            while c == ZPAD:
                c = self.byte()
            if c != ZDLE:
                continue
            style = self.byte()
            if style == ZHEX:
                raw = bytes(self.byte() & 0x7F for _ in range(14))
                try:
                    h = binascii.unhexlify(raw)
                except binascii.Error:
                    continue
                if crc16(h[:5]) == struct.unpack(">H", h[5:])[0]:
                    self.crc32 = False
                    return h[0], h[1:5]
            elif style == ZBIN:
                h = self._zbytes(7)
                if crc16(h[:5]) == struct.unpack(">H", h[5:])[0]:
                    self.crc32 = False
                    return h[0], h[1:5]
            elif style == ZBIN32:
                h = self._zbytes(9)
                if binascii.crc32(h[:5]) == struct.unpack("<I", h[5:])[0]:
                    self.crc32 = True
                    return h[0], h[1:5]

    def data(self):
        """The next data subpacket after a binary header: (data, end); None when
        its check is wrong."""
        out = bytearray()
        while True:
            c, end = self._zbyte()
            if end is None:
                out.append(c)
                continue
            if self.crc32:
                got = struct.unpack("<I", self._zbytes(4))[0]
                good = got == binascii.crc32(bytes(out) + bytes([end]))
            else:
                got = struct.unpack(">H", self._zbytes(2))[0]
                good = got == crc16(bytes(out) + bytes([end]))
            return (bytes(out), end) if good else None

    def zsend(self, files, crc32=True):
        """Sends [(name, bytes[, declared size])] as a batch; returns the names the
        receiver took."""
        self.send(b"rz\r")
        self.hex_header(ZRQINIT)
        kind, _ = self._expect({ZRINIT}, lambda: self.hex_header(ZRQINIT))
        taken = []
        for f in files:
            name, content = f[0], f[1]
            size = f[2] if len(f) > 2 else len(content)
            info = name.encode("latin-1") + b"\0" + b"%d %o 0 0 0 0" % (size, 0o14766433141) + b"\0"
            self.bin_header(ZFILE, crc32=crc32, flags=bytes([0, 0, 0, 1]))
            self.subpacket(info, ZCRCW, crc32)
            kind, p = self._expect({ZRPOS, ZSKIP, ZFERR, ZABORT})
            if kind in (ZFERR, ZABORT):
                break
            if kind != ZRPOS:
                continue
            pos = struct.unpack("<I", p)[0]
            for _ in range(5):  # a receiver that keeps asking again is left
                self.bin_header(ZDATA, pos, crc32)
                rest = content[pos:]
                for at in range(0, max(len(rest), 1), 1024):
                    last = at + 1024 >= len(rest)
                    self.subpacket(rest[at:at + 1024], ZCRCE if last else ZCRCG, crc32)
                self.bin_header(ZEOF, len(content), crc32)
                kind, p = self._expect({ZRINIT, ZRPOS, ZSKIP, ZFERR, ZABORT})
                if kind != ZRPOS:
                    break
                pos = struct.unpack("<I", p)[0]
            if kind == ZRINIT:
                taken.append(name)
            elif kind in (ZFERR, ZABORT):
                break
        self.hex_header(ZFIN)
        try:
            self._expect({ZFIN}, lambda: self.hex_header(ZFIN))
            self.send(b"OO")
        except Ended:
            pass
        return taken

    def _expect(self, kinds, again=None, tries=6):
        """The next header of kinds; others are passed over, a silence calls again()."""
        for _ in range(tries):
            try:
                kind, p = self.header(10)
            except Ended as e:
                if "CARRIER" in str(e) or not again:
                    raise
                again()
                continue
            if kind in kinds:
                return kind, p
        raise Ended("waited for %r" % sorted(kinds))

    def zreceive(self, skip=()):
        """Receives a batch: {name: bytes}. Names in skip are answered ZSKIP. Ends
        at ZFIN, or (keeping what came) when the call ends."""
        files, name, content = {}, None, bytearray()
        self.hex_header(ZRINIT, flags=ZRINIT_FLAGS)
        while True:
            try:
                kind, p = self.header()
            except Ended:
                return files
            if kind == ZRQINIT:
                self.hex_header(ZRINIT, flags=ZRINIT_FLAGS)
            elif kind == ZSINIT:
                self.data()
                self.hex_header(ZACK)
            elif kind == ZFILE:
                got = self.data()
                if not got:
                    self.hex_header(ZNAK)
                    continue
                name = got[0].split(b"\0")[0].decode("latin-1")
                content = bytearray()
                if name in skip:
                    self.hex_header(ZSKIP)
                else:
                    self.hex_header(ZRPOS, 0)
            elif kind == ZDATA:
                if struct.unpack("<I", p)[0] != len(content):
                    self.hex_header(ZRPOS, len(content))
                    continue
                while True:
                    got = self.data()
                    if not got:
                        self.hex_header(ZRPOS, len(content))
                        break
                    content += got[0]
                    if got[1] in (ZCRCQ, ZCRCW):
                        self.hex_header(ZACK, len(content))
                    if got[1] in (ZCRCE, ZCRCW):
                        break
            elif kind == ZEOF:
                if struct.unpack("<I", p)[0] == len(content) and name is not None:
                    files[name] = bytes(content)
                    name = None
                self.hex_header(ZRINIT, flags=ZRINIT_FLAGS)
            elif kind == ZFIN:
                self.hex_header(ZFIN)
                try:
                    self.until([b"OO"], 3)
                except Ended:
                    pass
                return files


# --- packets ---------------------------------------------------------------------
def message(orig, dest, subject, body, attr=0x0001, to="Sysop", frm="Mallory"):
    """A packed message: orig and dest are (net, node); body is the raw text with
    its kludges (bytes)."""
    h = struct.pack("<7H", 2, orig[1], dest[1], orig[0], dest[0], attr, 0)
    return (h + b"17 Dec 26  04:13:36\0" + to.encode() + b"\0" + frm.encode() + b"\0" +
            subject.encode("latin-1") + b"\0" + body + b"\0")


def packet(orig, dest, messages, password=b""):
    """A type-2+ packet from orig to dest ((zone, net, node)) holding the packed
    messages."""
    oz, on, of = orig
    dz, dn, df = dest
    h = struct.pack("<12H", of, df, 2026, 11, 17, 4, 13, 36, 0, 2, on, dn)
    h += bytes([0xFE, 2]) + password.ljust(8, b"\0")[:8]
    h += struct.pack("<HHHH", oz, dz, 0, 0x0100) + bytes([0, 1])
    h += struct.pack("<HHHHH", 0x0001, oz, dz, 0, 0) + b"\0" * 4
    assert len(h) == 58
    return h + b"".join(messages) + b"\0\0"


def pkt_name(n):
    return "%08X.PKT" % (0x1A2B0000 + n)
