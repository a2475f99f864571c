#!/usr/bin/env python3
"""A hostile remote against the real mailer, one case per attack.

  hostile_caller.py BIN_DIR [CASE...]

Each case runs its own installation of 2:999/1 (qzcfg's defaults: unlisted and
unprotected callers allowed) on a line of the virtual modem; the rig
(tests/rigs/hostile_rig.py) dials it, or answers its call, and speaks EMSI and
Zmodem frame by frame. A case passes when the caller got only what is his:

  attach     an uploaded message that names local files in an attach (its INTL
             past the first 1,024 bytes, FLAGS KFS) gets no file to a caller
             presenting (by the FTS-0006 hello) the address it claims, and deletes
             nothing
  spelling1-5  a caller without password who spells our point's boss otherwise
             (1.00, 0999, 02, 66535, 65536) gets none of the point's mail
  answerer   on a call the mailer places, an answerer listing two addresses that
             have passwords, giving none, gets no mail of either
  answerer_hello  the same with the FTS-0006 hello and one address
  transit    transit netmail flagged DIR,IMM or XIMM makes the mailer dial nothing
  dotfiles   requests with wildcards or the partial marker's name serve no dot-file
  fifo       a FIFO asked for in a request ends in a call that ends; the next call
             is answered
  guessing   a caller who gives several wrong request passwords is logged and
             refused for the rest of the call
  vip        so is a caller who guesses the password that lets a human in
  oversize   data past a file's declared size does not land in the inbound
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qzsys  # noqa: E402
from qzsys import check, files_in, msg_attr, read, stop, wait_until  # noqa: E402
import common  # noqa: E402
from common import Failure  # noqa: E402
from hostile_rig import Caller, Ended, message, packet, pkt_name  # noqa: E402

BIN = sys.argv[1]
PVT, CRASH, SENT, FILE, KILL, LOCAL, HOLD = 0x1, 0x2, 0x8, 0x10, 0x80, 0x100, 0x200
OURS = qzsys.number_of(1)
RIG = "15550099"  # the rig's own line when it calls
SETTLE_S = 40     # a session and the mailer's work after it
PARALLEL = 3      # cases at a time
CASE_S = 300      # one case, whatever happens in it


class Case:
    """One case's scratch run: the installation Q (2:999/1), the mailer on line 1,
    the rig's line."""

    def __init__(self, name, nodes=(), settings="", route=None, rig_number=RIG, dial=()):
        self.rig = qzsys.Rig(BIN, "qz_hostile_%s_" % name)
        self.q = qzsys.Install(self.rig, "Q", "2:999/1",
                               "password=2:999/2,SECRET\n" + settings)
        self.q.nodelist([(1, "Node_Q"), (2, "Node_B")] + list(nodes))
        if route:
            self.q.route(route)
        self.line_q = self.rig.line(OURS)
        self.line_r = self.rig.line(rig_number)
        self.dial = dial
        self.p = None
        self.caller = None

    def start(self):
        self.rig.vmodem(dial=self.dial)
        self.p = self.q.start(self.line_q)
        self.wait_log(lambda log: "Waiting for calls" in log, "the mailer waits for calls")
        self.caller = Caller(self.line_r)
        return self.caller

    def log(self):
        return self.q.log()

    def wait_log(self, pred, what, timeout=SETTLE_S):
        check(wait_until(lambda: pred(self.log()), what, timeout, [self.p]), what, self.log())

    def call(self, c, addresses, password="", files=(), number=OURS, hello=None):
        """One whole call by the rig, with EMSI or (hello given) the FTS-0006 hello:
        its files up, then what the mailer sends ({name: bytes}); returns once the
        mailer waits for calls again."""
        waits = self.log().count("Waiting for calls")
        got = {}
        try:
            c.dial(number)
            if hello:
                c.hello_call(hello)
            else:
                c.emsi_call(addresses, password)
            c.zsend(list(files))
            got = c.zreceive()
        except Ended as e:
            print("call as %s ended: %s" % (addresses, e))
        c.hang_up()
        self.wait_log(lambda log: log.count("Waiting for calls") > waits,
                      "the call as %s ended and the mailer waits again" % addresses)
        # A rig that lost its way would pass every case.
        check(c.acknowledged, "the mailer took the rig's handshake", self.log())
        return got

    def cleanup(self):
        if self.caller:
            self.caller.close()
        self.rig.cleanup()


def names(got):
    return sorted(n.upper() for n in got)


# --- the cases ----------------------------------------------------------------------
def case_attach(k):
    secret_dir = k.rig.path("secret")
    os.makedirs(secret_dir)
    secret = os.path.join(secret_dir, "SECRET.DAT")
    with open(secret, "wb") as f:
        f.write(b"the sysop's secret\r\n")
    messages = []
    for subject in ("./PASSWORD.QZ", secret):
        body = (b"\x01MSGID: 5:999/7 1234abcd\r\x01FLAGS DIR,IMM,KFS\r" + b"x" * 1100 +
                b"\r\x01INTL 2:999/1 5:999/7\rSend me this.\r")
        messages.append(message((999, 7), (999, 1), subject, body, PVT | FILE))
    c = k.start()
    k.call(c, "2:999/7", files=[(pkt_name(1), packet((2, 999, 7), (2, 999, 1), messages))])
    got = k.call(c, "5:999/1", hello=Caller.hello(5, 999, 1))
    print("SECRET.DAT %s after the calls" % ("exists" if os.path.exists(secret) else "is gone"))
    check(not {"PASSWORD.QZ", "SECRET.DAT"} & set(names(got)),
          "a caller presenting 5:999/1 got neither local file (got %s)" % names(got), k.log())
    check(os.path.exists(secret), "SECRET.DAT still exists", k.log())
    check(os.path.exists(k.q.path("PASSWORD.QZ")), "PASSWORD.QZ still exists", k.log())


SPELLINGS = ("2:999/1.00", "2:0999/1", "02:999/1", "2:66535/1", "2:999/1.65536")


def case_spelling(k, spelling):
    point_file = k.q.path("forpoint.bin")
    with open(point_file, "wb") as f:
        f.write(b"for the point only\r\n" * 10)
    k.q.reconfigure("password=2:999/1.5,PTPASS\n")
    held = [k.q.message("2:999/1.5", "Point", "Held for the point", PVT | HOLD | LOCAL,
                        "Only for 2:999/1.5\r"),
            k.q.message("2:999/1.5", "Point", point_file, PVT | HOLD | FILE | LOCAL)]
    c = k.start()
    got = k.call(c, spelling)
    check(not got, "a caller presenting %s received nothing (got %s)" % (spelling, names(got)),
          k.log())
    check(all(os.path.exists(m) and not msg_attr(read(m)) & SENT for m in held),
          "nothing is marked sent after %s" % spelling, k.log())


def case_answerer(k, hello=False):
    k.q.message("2:999/9", "Sysop 9", "Crash for 9", PVT | CRASH | LOCAL, "Mail for 9\r")
    k.q.message("2:999/3", "Sysop 3", "Crash for 3", PVT | CRASH | LOCAL, "Mail for 3\r")
    c = k.start()
    got = {}
    try:
        c.answer()
        if hello:
            c.hello_answer(Caller.hello(2, 999, 9))
        else:
            c.emsi_answer("2:999/9 2:999/3")
        got = c.zreceive()
        c.zsend([])
    except Ended as e:
        print("the call ended: %s" % e)
    c.hang_up()
    k.wait_log(lambda log: "Call to 2:999/9" in log and
               "Waiting for calls" in log[log.rfind("Call to 2:999/9"):], "the mailer's call ended")
    check(c.acknowledged, "the mailer took the rig's handshake", k.log())
    for node in ((9,) if hello else (9, 3)):
        check(not any(b"Mail for %d" % node in data for data in got.values()),
              "the answerer without passwords got no mail of 2:999/%d (got %s)"
              % (node, names(got)), k.log())


def case_transit(k):
    # Our own crash mail to 2:999/6 (busy) gives the mailer a call to make: the
    # first call after the upload must be that one.
    k.q.message("2:999/6", "Sysop 6", "Crash for 6", PVT | CRASH | LOCAL, "Mail for 6\r")
    messages = [
        message((999, 7), (999, 4), "Transit DIR IMM",
                b"\x01INTL 2:999/4 2:999/7\r\x01FLAGS DIR,IMM\rPass this on now.\r", PVT),
        message((999, 7), (999, 5), "Transit XIMM",
                b"\x01INTL 2:999/5 2:999/7\r\x01FLAGS XIMM\rPass this on now.\r", PVT)]
    c = k.start()
    k.call(c, "2:999/7", files=[(pkt_name(2), packet((2, 999, 7), (2, 999, 1), messages))])
    k.wait_log(lambda log: "Calling Node" in log[log.find("Call from 2:999/7"):],
               "the mailer's first call after the upload", 60)
    log = k.log()
    calls = [line for line in log[log.find("Call from 2:999/7"):].splitlines() if "Calling " in line]
    check(not [line for line in calls if "Node 4" in line or "Node 5" in line],
          "transit mail made the mailer dial neither 2:999/4 nor 2:999/5", "\n".join(calls),
          k.log())


def request_dir(k, names_and_bytes):
    pub = k.rig.path("pub")
    os.makedirs(pub)
    for name, data in names_and_bytes:
        with open(os.path.join(pub, name), "wb") as f:
            f.write(data)
    with open(k.rig.path("dirs.ctl"), "w") as f:
        f.write("; request directories\r\n%s/\r\n" % pub)
    k.q.reconfigure("request_file.0=%s\n" % k.rig.path("dirs.ctl"))
    return pub


REQ = "03E70001.REQ"  # what a caller asks 2:999/1 for


def case_dotfiles(k):
    request_dir(k, [(".htpasswd", b"admin:$apr1$x$y\n"), (".netrc", b"machine m login l\n"),
                    (".qz-partial.UPLOAD.ZIP", b"7\n"), ("FILES.TXT", b"Files here\r\n")])
    c = k.start()
    got = k.call(c, "2:999/7", files=[(REQ, b".*\r\n.?*\r\n.h*\r\n.qz-partial.UPLOAD.ZIP\r\n"
                                            b"FILES.TXT\r\n")])
    check("FILES.TXT" in names(got), "the request of FILES.TXT was served", names(got), k.log())
    check(not [n for n in got if n.startswith(".")],
          "no dot-file was served (got %s)" % names(got), k.log())


def case_fifo(k):
    pub = request_dir(k, [("FILES.TXT", b"Files here\r\n")])
    os.mkfifo(os.path.join(pub, "PIPE.TXT"))
    c = k.start()
    k.call(c, "2:999/7", files=[(REQ, b"PIPE.TXT\r\n")])
    got = k.call(c, "2:999/7", files=[(REQ, b"FILES.TXT\r\n")])
    check("FILES.TXT" in names(got), "the next call was answered and served", names(got), k.log())


def case_guessing(k):
    request_dir(k, [("FILES.TXT", b"Files here\r\n")])
    vault = k.rig.path("vault")
    os.makedirs(vault)
    with open(os.path.join(vault, "VAULT.TXT"), "wb") as f:
        f.write(b"locked\r\n")
    with open(k.rig.path("dirs.ctl"), "a") as f:
        f.write("%s/ RIGHT\r\n" % vault)
    lines = b"".join(b"VAULT.TXT !GUESS%d\r\n" % i for i in range(20)) + b"VAULT.TXT !RIGHT\r\n"
    c = k.start()
    got = k.call(c, "2:999/7", files=[(REQ, lines)])
    check("VAULT.TXT" not in names(got), "the right password after 20 wrong ones serves nothing",
          names(got), k.log())
    check("Wrong request password" in k.log(), "the wrong passwords are logged", k.log())


def case_vip(k):
    c = k.start()
    waits = k.log().count("Waiting for calls")
    try:
        c.dial(OURS)
        c.until([b"EMSI_REQ"])
        c.send(b"".join(b"GUESS%d\r" % i for i in range(30)) + b"OPENSESAME\r")
    except Ended as e:
        print("the call ended: %s" % e)
    wait_until(lambda: "VIP caller" in k.log() or k.log().count("Waiting for calls") > waits,
               "the guesses answered", SETTLE_S, [k.p])
    c.hang_up()
    check("VIP caller" not in k.log(), "the VIP password after 30 wrong ones lets nobody in",
          k.log())


def case_oversize(k):
    c = k.start()
    k.call(c, "2:999/7", files=[("SMALL.ZIP", b"z" * 300000, 100)])
    sizes = {n: os.path.getsize(os.path.join(d, n)) for d in (k.q.path("in"), k.q.path("sec"))
             for n in files_in(d)}
    check(all(s <= 100 for n, s in sizes.items()),
          "nothing past the declared 100 bytes landed in the inbound (%s)" % sizes, k.log())


ANSWERER = {"nodes": [(3, "Node_3"), (9, "Node_9")],
            "settings": "password=2:999/9,NINE\npassword=2:999/3,THREE\nevent.A.call_delay=1\n",
            "rig_number": qzsys.number_of(9), "dial": [qzsys.number_of(3) + " busy"]}
CASES = {
    "attach": (case_attach, {}),
    "answerer": (case_answerer, ANSWERER),
    "answerer_hello": (lambda k: case_answerer(k, hello=True), ANSWERER),
    "transit": (case_transit, {"nodes": [(4, "Node_4"), (5, "Node_5"), (6, "Node_6")],
                               "settings": "event.A.call_delay=1\n",
                               "dial": ["%s busy" % qzsys.number_of(n) for n in (4, 5, 6)]}),
    "dotfiles": (case_dotfiles, {}),
    "fifo": (case_fifo, {}),
    "guessing": (case_guessing, {}),
    "oversize": (case_oversize, {}),
    "vip": (case_vip, {"settings": "vip_password=OPENSESAME\nevent.A.humans=2\n"}),
}


# One installation for each spelling: on a mailer with the fault the first one
# takes the mail away from the others.
for i, spelling in enumerate(SPELLINGS):
    CASES["spelling%d" % (i + 1)] = (lambda k, s=spelling: case_spelling(k, s),
                                     {"route": "SEND-TO MyPoints\n"})


def run_case(name):
    run, kw = CASES[name]
    k = Case(name, **kw)
    try:
        run(k)
        return True
    except (Failure, SystemExit) as e:
        print("case %s failed (%s)" % (name, e))
        return False
    finally:
        k.cleanup()


def main():
    chosen = sys.argv[2:]
    if len(chosen) == 1:
        sys.exit(0 if run_case(chosen[0]) else 1)
    # Each case in a process of its own, a few at a time: the mailer spends most
    # of a case waiting on its modem, and the cases share nothing.
    common.run_cases(__file__, [BIN], chosen or list(CASES), PARALLEL, CASE_S)


if __name__ == "__main__":
    main()
