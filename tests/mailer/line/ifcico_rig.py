"""What the ifcico interop drivers share: ifcico's configuration for a test node and
the end of a run."""
import os
import shutil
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
