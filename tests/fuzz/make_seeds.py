#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into the tree: a few small inputs
each, good and slightly damaged, built here from the formats themselves.

    python3 tests/fuzz/make_seeds.py      (from the top of the tree)
"""
import binascii
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MARK = b"\n--8<--\n"  # the marker between the pieces of one input (fuzz_input.h)


def write(folder, target, seeds):
    d = os.path.join(ROOT, folder, "corpus", target)
    os.makedirs(d, exist_ok=True)
    for old in os.listdir(d):
        os.remove(os.path.join(d, old))
    for name, data in seeds.items():
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def pieces(*parts):
    return MARK.join(p.encode("latin-1") if isinstance(p, str) else p for p in parts)


# --- Zmodem -------------------------------------------------------------------
ZDLE = 0x18
ESCAPED = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}


def crc16(data):
    return binascii.crc_hqx(data, 0)


def esc(data):
    out = bytearray()
    for c in data:
        if c in ESCAPED:
            out += bytes([ZDLE, c ^ 0x40])
        else:
            out.append(c)
    return bytes(out)


def hex_header(kind, p=0, flags=None):
    h = bytes([kind]) + (bytes(flags) if flags is not None else struct.pack("<I", p))
    body = h + struct.pack(">H", crc16(h))
    tail = b"" if kind in (3, 8) else b"\x11"  # no XON after ZACK and ZFIN
    return b"**\x18B" + binascii.hexlify(body) + b"\r\n" + tail


def bin32_header(kind, p=0):
    h = bytes([kind]) + struct.pack("<I", p)
    return b"*\x18C" + esc(h + struct.pack("<I", binascii.crc32(h)))


def subpacket32(data, end):
    crc = binascii.crc32(data + end)
    return esc(data) + bytes([ZDLE]) + end + esc(struct.pack("<I", crc))


ZRQINIT, ZRINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZFIN, ZRPOS, ZDATA, ZEOF, ZCRC = 0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13


def zmodem_sender_stream(name, content):
    info = name.encode() + b"\0" + f"{len(content)} 14766433141 0 0 0 0".encode()
    return (hex_header(ZRQINIT) + bin32_header(ZFILE) + subpacket32(info, b"k") +
            bin32_header(ZDATA, 0) + subpacket32(content, b"h") +
            bin32_header(ZEOF, len(content)) + hex_header(ZFIN) + b"OO")


def zmodem_seeds():
    text = bytes(range(256)) * 4
    write("tests/mailer/line/zmodem/fuzz", "fuzz_zmodem", {
        "one_file": zmodem_sender_stream("README.TXT", b"hello\r\n" * 20),
        "escaped_bytes": zmodem_sender_stream("0000FFFF.PKT", text),
        "crc16_hex_only": hex_header(ZRQINIT) + hex_header(ZFIN) + b"OO",
        "cancelled": hex_header(ZRQINIT) + b"\x18" * 8,
    })
    zrinit32 = hex_header(ZRINIT, flags=[0, 0x20, 0, 0x23])
    zrinit16 = hex_header(ZRINIT, flags=[0, 4, 0, 0x03])
    write("tests/mailer/line/zmodem/fuzz", "fuzz_zmodem_send", {
        "whole_batch": pieces(zrinit32, hex_header(ZRPOS, 0), zrinit32, hex_header(ZFIN)),
        "crc16_small_buffer": pieces(zrinit16, hex_header(ZRPOS, 0), hex_header(ZACK, 1024),
                                     zrinit16, hex_header(ZFIN)),
        "resume_then_repos": pieces(zrinit32, hex_header(ZRPOS, 2000), hex_header(ZRPOS, 100),
                                    zrinit32, hex_header(ZFIN)),
        "skipped": pieces(zrinit32, hex_header(ZSKIP), hex_header(ZFIN)),
        "crc_asked": pieces(zrinit32, hex_header(ZCRC, 3000), hex_header(ZRPOS, 0), zrinit32,
                            hex_header(ZFIN)),
        "nak_and_noise": pieces(hex_header(ZNAK), b"garbage\r\n", zrinit32, b"\x18" * 5),
    })
    write("tests/mailer/line/zmodem/fuzz", "fuzz_skip", {
        "masks": "; names never received\r\n*.EXE\r\nREADME\r\n0000????.P?T\r\nA*.Z*\r\n",
        "long_and_odd": "*.*\n." + "x" * 300 + "\n\n;only a comment\n?\n",
    })


# --- Packets, messages, nodelist lines -----------------------------------------
def packet(messages):
    hdr = struct.pack("<HHHHHHHHHH", 1, 999, 2026, 11, 17, 4, 13, 36, 0, 2)
    hdr += struct.pack("<HH", 999, 999) + b"\0\x01" + b"\0" * 8 + struct.pack("<HH", 2, 2)
    # Type 2+: no aux net, the capability word swapped and plain, zones, points.
    hdr += struct.pack("<HH", 0, 0x0100) + b"\0\0" + struct.pack("<HHHHH", 1, 2, 2, 0, 0) + b"\0" * 4
    assert len(hdr) == 58
    body = b""
    for to, frm, subj, text in messages:
        body += struct.pack("<HHHHHHH", 2, 1, 2, 999, 999, 0x0001, 0)
        body += b"17 Dec 26  04:13:36\0" + to + b"\0" + frm + b"\0" + subj + b"\0" + text + b"\0"
    return hdr + body + b"\0\0"


def msg(text, attr=0x0001, subj=b"Hello"):
    h = b"Alice A".ljust(36, b"\0") + b"Bob B".ljust(36, b"\0") + subj.ljust(72, b"\0")
    h += b"17 Dec 26  04:13:36".ljust(20, b"\0")
    h += struct.pack("<HHHHHHHHHHHHH", 0, 1, 2, 0, 999, 999, 2, 2, 0, 0, 0, attr, 0)
    return h + text


def outbound_seeds():
    netmail = b"\x01INTL 2:999/1 2:999/2\r\x01MSGID: 2:999/2 12345678\rHi there.\r"
    write("tests/mailer/outbound/fuzz", "fuzz_unpack", {
        "two_messages": packet([(b"Bob B", b"Alice A", b"Hello", netmail),
                                (b"Sysop", b"Alice A", b"FILES.ZIP", b"Attached.\r")]),
        "cut_short": packet([(b"Bob B", b"Alice A", b"Hello", netmail)])[:70],
        "header_only": packet([]),
    })
    write("tests/mailer/outbound/fuzz", "fuzz_msg", {
        "netmail": msg(netmail + b"\0"),
        "file_attach": msg(b"\0", attr=0x0011, subj=b"/tmp/FILE.ZIP"),
        "no_text": msg(b"")[:150],
    })
    write("tests/mailer/outbound/fuzz", "fuzz_kludges", {
        "netmail": msg(netmail + b"\0"),
        # For us by an INTL far down the text, elsewhere by the MSGID's zone.
        "late_intl": msg(b"\x01MSGID: 5:999/7 1\r\x01FLAGS DIR,IMM,KFS\r" + b"x" * 1100 +
                         b"\r\x01INTL 2:999/1 5:999/7\r\0", attr=0x0011, subj=b"./PASSWORD.QZ"),
        "written_here": msg(b"\x01TOPT 3\r\x01FMPT 4\r\x01INTL 2:999/2.3 2:999/1.4\r"
                            b"\x01FLAGS DIR TFS\r\x01FLAGS XIMM\rText\r\0", attr=0x0111,
                            subj=b"/tmp/A.ZIP"),
        "wrapping": msg(b"\x01INTL 65538:999/1 2:999/2\r\x01TOPT 65536\r\x01MSGID: 02:999/2 1\r"
                        b"\x01INTL 3:999/1 2:999/2\r\x01FLAGS\tIMM,\r\0"),
    })
    write("tests/mailer/outbound/fuzz", "fuzz_scan", {
        "netmail": msg(netmail + b"\0"),
        "window_flags": "CM,XA,T#0030,#02,U,Txy,V34",
    })
    write("tests/mailer/outbound/fuzz", "fuzz_nodeline", {
        "node": ",1,One,There,Alice_A,49-30-5678,33600,V34,CM,XA",
        "host": "Host,999,Net_999,Berlin,Nc,49-30-1234,9600,CM,XA,U,T#",
        "point": ",5,Point,Here,Carol,-Unpublished-,300,",
        "short": "Pvt,7",
    })
    write("tests/mailer/outbound/fuzz", "fuzz_fileidx", {
        "map_and_phones": pieces("NODELIST.123 0\nPOINTS.TXT 1\nNET999.LST 2\n",
                                 "Nodelist NODELIST.*\r\nPhone 2:250/1 34-93-2222\r\n"
                                 "phone\t2:250/77\t1-800-77   ; not in the list\r\nPHONE 250/78 49-30-78\r\n"),
        "odd_lines": pieces(" ;\nNAME\n" + "x" * 300 + " 7\nA 99999999\n", "Phone\nPhone 1:1/1\n"),
    })
    write("tests/mailer/outbound/fuzz", "fuzz_dial", {
        "long_distance": pieces("34-93-2222", "DIAL 0/L 00\n34-93- \n1-212- 1212/X\nEND\n"),
        "local": pieces("49-30-1234", "; local calls\nDIAL 0 00/W\n49-30- /,,\nEND\n"),
        "unpublished": pieces("-Unpublished-", "DIAL 9 99\nEND\n"),
        "no_end": pieces("1-212-555", "Dial 0 00\n"),
    })


# --- EMSI and the hello --------------------------------------------------------
def line_seeds():
    write("tests/mailer/line/emsi/fuzz", "fuzz_emsi", {
        "ifcico": "{EMSI}{2:999/1@fidonet}{SECRET}{RH1,PUA}{ZAP,ZMO,XMA,EII}{FE}{ifcico}{2.14-tx8.10}"
                  "{Thu Mar 23 09:30:41 2023}{TRX#}{[6B235528]}{TZUTC}{[+0000]}{IDENT}{[Test node A]"
                  "[Loopback][Sysop A][1-555-0001][33600][XA,CM,V34]}",
        "escapes": "{EMSI}{2:1/1}{p\\5Dw}{8N1}{ZAP}{E2}{m}{v}{}{IDENT}{[a\\5db\\7Dc\\5cd\\e9][x\\41y][][][]",
        "several_akas": "{EMSI}{1:2/3 1:2/3.4}{}{8N1}{ZMO}{E2}{Other}{1.0}{}{IDENT}{[Sys][Town][Op][555][9600][]}",
    })
    hello = struct.pack("<HHHHH", 0x6F, 1, 0x4E, 1, 2) + b"Test System".ljust(60, b"\0")
    hello += b"Sysop B".ljust(20, b"\0") + struct.pack("<HHHH", 2, 999, 1, 0) + b"SECRET\0\0"
    hello += b"\0" * 8 + struct.pack("<H", 0x4001) + b"\0" * 12
    write("tests/mailer/line/fuzz", "fuzz_hello", {
        "hello": hello,
        "full_fields": hello[:10] + b"S" * 60 + b"O" * 20 + hello[90:98] + b"PASSWORD" + hello[106:],
    })
    write("tests/mailer/line/fuzz", "fuzz_ansi", {
        "colours": "\x1b[0m\x1b[1;31mRed\x1b[44mon blue\x1b[5;37;40m\x1b[m plain\r\n",
        "cursor": "\x1b[2J\x1b[10;20HHere\x1b[s\x1b[5A\x1b[3B\x1b[7C\x1b[2D\x1b[u\x1b[K\x1b[6n",
        "odd": "\x1b[999;999H\x1b[;;;;m\x1b[=7h\x1b[?25l\x1b\x1b[" + "9" * 300 + "m\x0c\tx",
    })
    rec = lambda match, send, flags=0: (match.encode().ljust(41, b"\0") +
                                        send.encode().ljust(41, b"\0") + bytes([flags, 0]) + b"\0" * 4)
    write("tests/mailer/line/fuzz", "fuzz_modem_cnf", {
        "matches": pieces("33600 2:999/1 V34,CM,XA", rec("V34", "AT&N0") + rec("CM XA", "ATS0=1") +
                          rec("2:999/1", "", 2) + rec("9600", "AT&N6", 1)),
        "full_fields": pieces("9600 1:2/3 H96", rec("H" * 41, "A" * 41) + b"short"),
    })
    write("tests/mailer/line/session/fuzz", "fuzz_request", {
        "names": "FILES.TXT\r\nother.txt !secret\r\nNEWS\r\nSECRET !Sesame\r\n*.TXT\r\n",
        "refused": "missing.zip\r\n../secret.txt\r\n/etc/passwd\r\n;comment\r\n\r\nSECRET !wrong\r\n",
        "long_line": "F" * 300 + "\nSHORT\n?????.TXT\n",
        "dot_files": ".*\r\n.?*\r\n.h*\r\n.htpasswd\r\n.qz-partial.UPLOAD.ZIP\r\nUPLOAD.ZIP\r\nPIPE\r\n*\r\n",
        "nul": "FILES.TXT\0junk\r\nOTHER.TXT\r\n\0\r\nNEWS\r\n",
    })


# --- Addresses a remote sends --------------------------------------------------
def core_seeds():
    write("tests/mailer/core/fuzz", "fuzz_address", {
        "node": "2:999/1",
        "point_domain": "2:999/1.5@fidonet",
        "zeros": "02:0999/001.00",
        "wrapping": "2:66535/1",
        "largest": "65535:65535/65535.65535@a-b_c.d",
        "empty_part": "2:999/1.",
    })


# --- Configuration and language files -------------------------------------------
def control_seeds():
    event = bytearray(288)
    modem = bytearray(1975)
    modem[0:8] = b"ATZ|\0\0\0\0"
    password = (b"2:999/1".ljust(25, b"\0") + b"SECRET\0\0\0").ljust(94, b"\0")
    write("tests/mailer/control/fuzz", "fuzz_setup", {
        "good": b"",
        "changed_fields": pieces(b"\0" * 200 + b"\x01\x02\x03" + b"\0" * 2000 + b"\xff" * 4),
        "line_files": pieces(b"", bytes(modem), bytes(event) * 26, password * 3),
        "short_line_files": pieces(b"", bytes(modem[:100]), bytes(event) * 2, password[:50]),
    })
    write("tests/mailer/control/fuzz", "fuzz_route", {
        "sections": "; common to all events\nHOLD 1:2/3\nschedule a\npoll 1:2/4 ; nightly\n"
                    "Route-To 7:70/1 7:70/* myzone\nExcept 7:70/5\nSCHEDULE B\nPOLL 1:2/5\n"
                    "ROUTE-FILES\t1:1/2\t1:2/*\nNO-ROUTE 2:*\nSEND-TO ALL\n",
        "odd": "SCHEDULE A B\nRoute-To\nRoute-Files 1:1/1\nEXCEPT\nDENY " + "9" * 120 + "\n\tHold\t\n",
    })
    write("tests/support/fuzz", "fuzz_lang", {
        "texts": 'BANNERNOTICE            "FidoNet-technology mailer for Linux"\n'
                 'ZOPENERROR              "Cannot open (%d) %s: %s"\n'
                 '; a comment\nSKIP "Skipped \\"%s\\"\\n"\n',
        "odd": 'KEY\nKEY2 no quotes\n  "\nERROR "unended\n' + "L" * 600 + ' "x"\r\n',
    })


def nodecomp_seeds():
    write("tests/nodecomp/fuzz", "fuzz_nodelist", {
        "nodelist": ";A Nodelist for testing\r\nZone,2,Europe,Here,Zc,-Unpublished-,300,XA\r\n"
                    "Region,24,Germany,Berlin,Rc,49-30-1,9600,CM\r\nHost,999,Net_999,There,Nc,49-30-1234,9600,CM,XA\r\n"
                    "Hub,10,Hub,There,Bob_B,49-30-9999,9600,XA\r\n,1,One,There,Alice_A,49-30-5678,33600,V34,CM\r\n"
                    "Pvt,2,Private,There,Dan_D,-Unpublished-,300,\r\nDown,3,,,,,,\r\n\x1a",
        "points": "Boss,2:999/1\r\n,1,Point_one,There,Carol_C,-Unpublished-,300,\r\nPoint,2,P2,X,Y,1-2,300\r\n",
        "odd": ",,,,\n" + "Host," * 60 + "\nZone,99999\nBoss,x\n,70000,A,B,C,D,E\n",
    })
    write("tests/nodecomp/fuzz", "fuzz_qznc_ctl", {
        "lists": "; control file\r\nNodelist NODELIST.*\r\nPointlist POINTS.TXT 2:999/1\r\n"
                 "Exclude 3 4\r\nPhone 2:250/1 34-93-2222\r\nDIAL 0 00\r\nEND\r\n",
        "odd": "Nodelist\nPointlist NOWHERE.$TASK$ 1:2\nExclude 0 300 x\nNODELIST nodelist.??? 2:999\n",
    })


if __name__ == "__main__":
    zmodem_seeds()
    outbound_seeds()
    line_seeds()
    core_seeds()
    control_seeds()
    nodecomp_seeds()
