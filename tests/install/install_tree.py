#!/usr/bin/env python3
"""Installs the build into a scratch DESTDIR and checks what a sysop gets there.

usage: install_tree.py CMAKE BUILD_DIR

- the programs, their language files and their manual pages land under the prefix;
- each installed program answers --help and --version with 0, as Linux programs do,
  and the old spellings keep their errorlevel;
- the installed programs find their language files in share/qz, also after the
  whole tree has moved, and fail plainly when the file is gone;
- every manual page renders with man -l without a warning and names what a sysop
  looks for in it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

PREFIX = "/usr/local"
PROGRAMS = ("qzos2", "qzsetup", "qznc")

# program: (--version text, --help texts)
ANSWERS = {
    "qzos2": ("Tessaron 1.04 V ", ("Usage: qzos2", "-Term", "-SpecialModem")),
    "qzsetup": ("Tessaron /2 1.03g;SETUP", ("Usage: qzsetup", "/m", "COMSPEC")),
    "qznc": ("Tessaron/2 Nodelist compiler V 1.03",
             ("Usage: qznc", "QZNC.CTL", "Nodelist FILE", "Pointlist FILE", "Exclude ZONE",
              "Phone ADDRESS NUMBER", "DIAL", "END")),
}

# What each page must name (besides NAME, SYNOPSIS and its own --help).
PAGE_WORDS = {
    "qzos2": ("OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "SIGNALS", "QZ_COMn", "TASK",
              "COMSPEC", "TZ", "SETUP.QZ", "EVENTS.QZ", "QZMCFG", "CMDEVT.QZ", "ROUTE.QZ",
              "PASSWORD.QZ", "QZNC.CTL", "INBOUND.HIS", "OUTBOUND.HIS", "TODAY.QZ",
              "$$SM$$.SEM", "SIGTERM", "SIGINT", "NETM.CMD", "DOBBS.CMD", "qzsetup(1)",
              "qznc(1)"),
    "qzsetup": ("OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "QZ", "TASK", "COMSPEC",
                "SETUP.QZ", "EVENTS.QZ", "PASSWORD.QZ", "ROUTE.QZ", "QZNC.CTL", "qzos2(1)"),
    "qznc": ("OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "QZNC.CTL", "Nodelist",
             "Pointlist", "Exclude", "Phone", "DIAL", "TSRON.NDX", "QZNAMES.NDX",
             "FILEIDX.QZX", "qzos2(1)"),
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


# An empty folder for the programs to start in, with QZ naming it: a program that
# did not answer an option would find no configuration to work on.
scratch = None


def run(argv):
    # No terminal: the programs must not need one to answer.
    env = dict(os.environ, QZ=scratch)
    env.pop("TASK", None)
    return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, cwd=scratch, timeout=30)


def text(p):
    return b"".join(x or b"" for x in (p.stdout, p.stderr)).decode("utf-8", "replace")


def check_answers(bindir, where):
    for prog in PROGRAMS:
        exe = os.path.join(bindir, prog)
        version, helps = ANSWERS[prog]
        p = run([exe, "--version"])
        out = p.stdout.decode("utf-8", "replace")
        check(p.returncode == 0, f"{where} {prog} --version: exit {p.returncode}, not 0: {text(p)!r}")
        check(out.startswith(version), f"{where} {prog} --version printed {out!r}")
        p = run([exe, "--help"])
        out = p.stdout.decode("utf-8", "replace")
        check(p.returncode == 0, f"{where} {prog} --help: exit {p.returncode}, not 0: {text(p)!r}")
        for h in helps:
            check(h in out, f"{where} {prog} --help lacks {h!r}: {out!r}")
    # The mailer's own spellings keep the batch files' errorlevel 21, and print
    # the same texts.
    exe = os.path.join(bindir, "qzos2")
    for old, new in (("-?", "--help"), ("-Version", "--version")):
        a, b = run([exe, old]), run([exe, new])
        check(a.returncode == 21, f"{where} qzos2 {old}: exit {a.returncode}, not 21")
        if new == "--help":
            check(a.stdout == b.stdout, f"{where} qzos2 {old} and {new} print different texts")


def check_pages(mandir):
    if not shutil.which("man"):
        check(False, "man is not installed (scripts/deps.sh installs man-db)")
        return
    env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    for prog in PROGRAMS:
        page = os.path.join(mandir, prog + ".1")
        if not os.path.isfile(page):
            check(False, f"manual page {page} not installed")
            continue
        p = subprocess.run(["man", "--warnings", "-l", page], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=60)
        out = p.stdout.decode("utf-8", "replace")
        # groff's and man's warnings come on standard error; the page has none.
        noise = p.stderr.decode("utf-8", "replace").splitlines()
        check(p.returncode == 0, f"man -l {prog}.1: exit {p.returncode}: {noise[:5]}")
        check(not noise, f"man -l {prog}.1 warns: {noise[:5]}")
        too_wide = [l for l in out.splitlines() if len(l) > 80]
        check(not too_wide, f"{prog}.1 has lines wider than 80 columns: {too_wide[:3]}")
        flat = " ".join(out.split())
        for word in ("NAME", "SYNOPSIS", "--help", "--version") + PAGE_WORDS[prog]:
            check(word in flat, f"{prog}.1 does not name {word!r}")


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    global scratch
    with tempfile.TemporaryDirectory(prefix="qz_install_") as tmp:
        scratch = os.path.join(tmp, "empty")
        os.mkdir(scratch)
        dest = os.path.join(tmp, "dest")
        env = dict(os.environ, DESTDIR=dest)
        p = subprocess.run([cmake, "--install", build, "--prefix", PREFIX], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        check(p.returncode == 0, f"cmake --install: exit {p.returncode}: {text(p)!r}")
        root = dest + PREFIX
        for rel in [f"bin/{x}" for x in PROGRAMS] + ["share/qz/TSRON.LNG",
                                                     "share/qz/LANGUAGE.LNG"] + \
                   [f"share/man/man1/{x}.1" for x in PROGRAMS]:
            check(os.path.isfile(os.path.join(root, rel)), f"{PREFIX}/{rel} not installed")
        for x in PROGRAMS:
            path = os.path.join(root, "bin", x)
            check(os.path.isfile(path) and os.access(path, os.X_OK), f"bin/{x} is not runnable")
        # Nothing but the programs in bin: the language files are found elsewhere.
        if os.path.isdir(os.path.join(root, "bin")):
            extra = sorted(set(os.listdir(os.path.join(root, "bin"))) - set(PROGRAMS))
            check(not extra, f"bin holds more than the programs: {extra}")
        if failures:
            return 1

        check_answers(os.path.join(root, "bin"), "installed")

        # A tree moved whole (another prefix, as a package or /opt would have it)
        # still finds its files, by their place beside the programs' folder.
        moved = os.path.join(tmp, "opt", "qz")
        shutil.copytree(root, moved, symlinks=True)
        shutil.rmtree(dest)
        check_answers(os.path.join(moved, "bin"), "moved")

        # Without the language files the programs say which file they tried.
        for lang in ("TSRON.LNG", "LANGUAGE.LNG"):
            os.unlink(os.path.join(moved, "share", "qz", lang))
        for prog, lang in (("qzos2", "TSRON.LNG"), ("qzsetup", "LANGUAGE.LNG")):
            p = run([os.path.join(moved, "bin", prog), "--help"])
            want = f"Error 1 loading resource file {os.path.join(moved, 'bin', lang)}"
            check(p.returncode == 1 and want in text(p),
                  f"{prog} without {lang}: exit {p.returncode}, {text(p)!r}")

        check_pages(os.path.join(moved, "share", "man", "man1"))

    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("install tree: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
