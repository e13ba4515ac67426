#!/usr/bin/env python3
"""A line between the operator's program and the transmitter on DEVICE that does what lines in the
field do: every request that comes on a pseudo-terminal of its own is passed to the transmitter,
and its reply given back with something more, as MODE says:

  again   the reply again AFTER_MS milliseconds after the first, as a second device at the
          transmitter's address answers (new transmitters all leave the factory at one address);
  noise   three bytes of noise first (a cheap adapter's as it turns round), then the reply after
          a silence of AFTER_MS milliseconds.

Usage: relay_line.py DEVICE LINK MODE AFTER_MS   (LINK is made a link to the new terminal; prints
"ready" once it is)
"""
import os
import sys
import termios
import time
import tty

from modbus_tcp_gateway import read_reply


def raw_at_9600(fd):
    tty.setraw(fd)
    attributes = termios.tcgetattr(fd)
    attributes[4] = attributes[5] = termios.B9600
    termios.tcsetattr(fd, termios.TCSANOW, attributes)


NOISE = bytes([0x11, 0x22, 0x33])


def serve(device, link, mode, after):
    transmitter = os.open(device, os.O_RDWR | os.O_NOCTTY)
    raw_at_9600(transmitter)
    # Both ends are kept: the operator's program opens the terminal by the link, and finds it held
    # by a relay (this process has the master), not by another program of the line.
    master, slave = os.openpty()
    raw_at_9600(slave)
    os.symlink(os.ttyname(slave), link)
    print("ready", flush=True)
    try:
        while True:
            request = read_reply(master, None, 0.02)
            termios.tcflush(transmitter, termios.TCIFLUSH)
            os.write(transmitter, request)
            reply = read_reply(transmitter, 1.0, 0.02)
            if not reply:
                continue
            if mode == "noise":
                os.write(master, NOISE)
                time.sleep(after)
            os.write(master, reply)
            if mode == "again":
                time.sleep(after)
                os.write(master, reply)
    finally:
        os.unlink(link)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[3] not in ("again", "noise"):
        sys.exit(__doc__)
    serve(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]) / 1000)
