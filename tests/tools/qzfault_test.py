#!/usr/bin/env python3
"""The exception handler in a program of its own: an access violation appends
its report to TRAP.TXT and stops with exit code 1 after the 10-second notice;
Ctrl-C and Ctrl-Break (SIGINT, SIGQUIT) stop the same way; a kill request
(SIGTERM) is noted on the console and ends the process as a killed one. The
notices run on the fast clock (QZ_FAST_CLOCK) so that nothing waits 10 s."""
import os
import signal
import subprocess
import sys
import tempfile

RIG = sys.argv[1]
WORK = tempfile.mkdtemp()
# The notices are checked as a UTF-8 terminal shows them.
ENV = dict(os.environ, QZ_FAST_CLOCK="1", LC_ALL="C.UTF-8")
TIMEOUT = 30  # s: bound of every run
failures = []


def check(cond, what, detail=""):
    if not cond:
        failures.append(what)
        print(f"FAIL {what}\n{detail}")
    else:
        print(f"ok   {what}")


def run(*args):
    p = subprocess.run([RIG, *args], cwd=WORK, env=ENV, capture_output=True, text=True,
                       timeout=TIMEOUT)
    return p.returncode, p.stdout


def trap():
    path = os.path.join(WORK, "TRAP.TXT")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def signalled(sig):
    p = subprocess.Popen([RIG, "wait"], cwd=WORK, env=ENV, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    assert line.strip() == "ready", line
    p.send_signal(sig)
    out, _ = p.communicate(timeout=TIMEOUT)
    return p.returncode, out


rc, out = run("write", "0")
check(rc == 1, "write to address 0 stops with 1", f"rc={rc}\n{out}")
check("Access violation at address: 0x00000000\n****** Check TRAP.TXT" in out,
      "the stop names the address", out)
check("ERROR: Unable to continue." in out and "* Please wait for 10 seconds *" in out,
      "the 10-second notice", out)
report = trap()
check(report.startswith("** Access violation! (PageFault) **\r\n"
                        "** Error trying to WRITE memory\r\n\n"
                        "Address of fault: 0x00000000\r\n\n"
                        "Register info:\r\n--------------------------------\r\n"),
      "TRAP.TXT report of the write", repr(report))
check("IP " in report and "AX:" in report and "DI:" in report, "registers in the report",
      report)

rc, out = run("read", "0x10")
check(rc == 1, "read of address 0x10 stops with 1", f"rc={rc}\n{out}")
report = trap()
check(report.count("** Access violation! (PageFault) **") == 2, "a second report is appended",
      report)
check("** Error trying to READ memory\r\n\nAddress of fault: 0x00000010" in report,
      "TRAP.TXT report of the read", report)

rc, out = run("thread")
check(rc == -signal.SIGSEGV, "a fault on another thread takes the default", f"rc={rc}\n{out}")
check(trap().count("** Access violation!") == 2, "and writes no report")

for sig in (signal.SIGINT, signal.SIGQUIT):
    rc, out = signalled(sig)
    check(rc == 1 and "       Aborted by user   \n" in out, f"{sig.name} stops with 1",
          f"rc={rc}\n{out}")

rc, out = signalled(signal.SIGTERM)
check(rc == -signal.SIGTERM, "SIGTERM ends the process as killed", f"rc={rc}\n{out}")
check("    Se ha recibido una señal de otro proceso...        \n"
      "El número es: 00000003                               \n"
      "Correspondiente a la señal XCPT_SIGNAL_KILLPROC        \n"
      "Salida del programa a petición de otro proceso.        \n" in out,
      "the kill notice", out)

p = subprocess.Popen([RIG, "wait"], cwd=WORK, env=ENV, stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, text=True)
p.stdout.readline()
p.send_signal(signal.SIGSEGV)
p.communicate(timeout=TIMEOUT)
check(p.returncode == -signal.SIGSEGV, "a fault sent by kill has no address: default handling",
      f"rc={p.returncode}")

subprocess.run(["rm", "-rf", WORK])
sys.exit(1 if failures else 0)
