#!/usr/bin/env python3
"""A small board for the terminal tests, run by the virtual modem's dial plan on
the answered call: a coloured banner, then each line typed is answered; the
line "d" sends FILE with sz, "u" receives files with rz, "q" ends the call.

usage: term_remote.py FILE"""
import os
import subprocess
import sys


def send(data):
    os.write(1, data)


def main():
    path = sys.argv[1]
    send(b"\x1b[2J\x1b[1;1H\x1b[1;33mWelcome\x1b[0m to the test board\r\n")
    send(b"\x1b[44mblue\x1b[0m\tafter a tab\r\n")
    line = b""
    while True:
        c = os.read(0, 1)
        if not c:
            return
        if c != b"\r":
            line += c
            continue
        send(b"You typed: " + line + b"\r\n")
        if line == b"d":
            subprocess.run(["sz", "-q", path], check=False)
            # A line end first: the receiver's closing exchange may take a byte
            # beyond sz's "OO" (seen now and then on the virtual modem).
            send(b"\r\ndownload done\r\n")
        elif line == b"u":
            subprocess.run(["rz", "-q", "-y"], check=False)
            send(b"\r\nupload done\r\n")
        elif line == b"q":
            return
        line = b""


if __name__ == "__main__":
    main()
