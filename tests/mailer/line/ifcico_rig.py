"""What the ifcico interop drivers share: ifcico's configuration for a test node and
the end of a run."""
import os
import shutil
import struct
import subprocess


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


def cleanup(procs, T, remove_locks):
    for p in procs:
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
    remove_locks()
    if os.environ.get("QZ_KEEP"):
        print("kept:", T)
    else:
        shutil.rmtree(T, ignore_errors=True)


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
