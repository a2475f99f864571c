#!/usr/bin/env python3
"""The demo's set-up and run: the mailer on line 1 of a virtual modem, in this
terminal, with two demo nodes played by ifcico.

  demo.py BIN_DIR DEMO_DIR [qzos2 arguments]

Our system is 2:999/1 ("Demo system"), whose nodelist (compiled with qznc) lists
2:999/2 and 2:999/3, both with the session password SECRET.
- 2:999/2 calls in by itself a few seconds after the waiting screen is up, with a
  netmail and a file (ifcico on a line of its own, dialling 1-555-0001).
- 2:999/3 answers at 1-555-0003 (ifcico through the dial plan); a netmail for it
  waits in our netmail folder until the operator polls it (Alt-F), and it has a
  file for us.
- Alt-E runs the netmail editor "QZED.EXE": qzed, which the mailer finds in
  BIN_DIR beside itself, lists the netmail folder and reads a message.
- Line 2 is scripts/ring.sh's caller; number 7000 is a small board for terminal
  mode.
With QZ set, the mailer runs on that configuration with line 1, 2 and 7000 only.
Everything lives in DEMO_DIR, made afresh at each start."""
import os
import shutil
import signal
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
sys.path.insert(0, os.path.join(ROOT, "tests", "rigs"))
import ifcico_rig  # noqa: E402
import qzsys  # noqa: E402

PVT, LOCAL = 0x0001, 0x0100
CALLER_LINE = "15550009"  # the line 2:999/2 calls from
CALL_IN_AFTER_S = 5       # the waiting screen is shown this long before the call


def log_to(rig, name):
    return open(os.path.join(rig.T, name), "ab")


def ifcico_node(rig, name, address, line, gift, gift_name, netmail):
    """An ifcico node with a file (and a netmail when given) waiting for us."""
    conf = ifcico_rig.ifcico_config(rig.T, name, address, "2:999/1", line)
    node = os.path.join(rig.T, "ifc", name)
    with open(os.path.join(node, gift_name), "wb") as f:
        f.write(gift)
    out = os.path.join(node, "out")
    with open(os.path.join(out, "03e70001.flo"), "w") as f:
        f.write(os.path.join(node, gift_name) + "\n")
    if netmail:
        with open(os.path.join(out, "03e70001.out"), "wb") as f:
            f.write(netmail)
    return conf


def set_up(rig):
    q = qzsys.Install(rig, "qz", "2:999/1",
                      "password=2:999/2,SECRET\npassword=2:999/3,SECRET\n"
                      "modem.max_rate=38400\nrings=2\n"
                      "event.A.description=Mail and callers\n"
                      "event.B.days=0x80\nevent.B.start=02:30\nevent.B.end=03:30\n"
                      "event.B.answer=1\nevent.B.humans=0\n"
                      "event.B.description=Zone mail hour\n", system_name="Demo system")
    # The demo nodes are called directly; what is for 2:999/3 is held until the
    # operator polls it.
    q.route("SEND-TO 2:999/2 2:999/3\nHOLD 2:999/3\n")
    nodes = [(1, "Demo_system_Q"), (2, "Calling_node_B"), (3, "Demo_node_C")]
    q.nodelist(nodes)
    os.makedirs(os.path.join(rig.T, "ifc", "nl"), exist_ok=True)
    with open(os.path.join(rig.T, "ifc", "nl", "nodelist"), "w", newline="") as f:
        f.write(qzsys.NODELIST.format(nodes="".join(
            qzsys.node_line(n, nm, qzsys.phone_of(n)) for n, nm in nodes)))
    q.message("2:999/3", "Sysop C", "Hello, demo node", PVT | LOCAL,
              "This netmail waits in the netmail folder until you poll 2:999/3.\r")
    hello = qzsys.packet((2, 999, 2), (2, 999, 1), "SECRET",
                         [("Sysop B", "Sysop qz", "Hello from 2:999/2",
                           "This netmail came in with the call of 2:999/2.\r")])
    conf_b = ifcico_node(rig, "B", "2:999/2", rig.line(CALLER_LINE),
                         qzsys.random_bytes(40000, 2), "NODELIST.ZIP", hello)
    conf_c = ifcico_node(rig, "C", "2:999/3", "/dev/null",
                         qzsys.random_bytes(30000, 3), "REPLY.ZIP", None)
    # Both nodes share the nodelist and its index.
    subprocess.run([qzsys.IFINDEX, "-I", conf_b], stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=30)
    return q, conf_b, conf_c


def call_in(rig, q, conf_b, stop):
    """2:999/2 calls once the mailer waits for calls."""
    while not stop.wait(0.2):
        if "Waiting for calls" in q.log():
            break
    if stop.wait(CALL_IN_AFTER_S):
        return
    with log_to(rig, "ifcico.err") as err:
        p = subprocess.Popen([qzsys.IFCICO, "-I", conf_b, "-l", rig.line(CALLER_LINE),
                              "f1.n999.z2"], cwd=rig.T, stdout=err, stderr=err)
    rig.procs.append(p)


def main():
    bin_dir, demo = sys.argv[1], os.path.abspath(sys.argv[2])
    args = sys.argv[3:]
    own = os.environ.get("QZ")
    if not own:
        shutil.rmtree(demo, ignore_errors=True)
    rig = qzsys.Rig(bin_dir, "", root=demo)
    rig.lines["1"] = os.path.join(demo, "modem")
    rig.lines["2"] = os.path.join(demo, "caller")
    dial = ["7000 exec cwd=%s python3 %s README.md"
            % (ROOT, os.path.join(ROOT, "tests", "mailer", "programs", "term_remote.py"))]
    q = None
    if not own:
        q, conf_b, conf_c = set_up(rig)
        rig.line(CALLER_LINE)
        dial += ["%s ring 1" % qzsys.number_of(1),
                 "%s exec cwd=%s stderr=%s %s -I %s" % (
                     qzsys.number_of(3), rig.T, os.path.join(rig.T, "ifcico.err"),
                     qzsys.IFCICO, conf_c)]
    stop = threading.Event()
    try:
        # Real pace, so that the transfer windows can be watched.
        rig.vmodem(dial, ["--ring-ms", "2000", "--pace"])
        env = dict(os.environ, QZ_COM1=rig.lines["1"])
        if q:
            env["QZ"] = q.dir
        # Terminal mode has the line to itself.
        if q and not any(a.lower() == "-term" for a in args):
            threading.Thread(target=call_in, args=(rig, q, conf_b, stop), daemon=True).start()
        env.pop("TASK", None)
        # Ctrl-C is the mailer's to handle (this handler ends with the exec); a
        # hang-up or SIGTERM still stops the demo's other programs.
        signal.signal(signal.SIGINT, lambda *_: None)
        for sig in (signal.SIGHUP, signal.SIGTERM):
            signal.signal(sig, lambda n, _: sys.exit(128 + n))
        rc = subprocess.call([rig.bin("qzos2")] + args, env=env)
    finally:
        stop.set()
        rig.cleanup(keep=True)
    sys.exit(rc)


if __name__ == "__main__":
    main()
