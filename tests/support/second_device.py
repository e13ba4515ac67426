#!/usr/bin/env python3
"""A second device at a transmitter's address, as on a commissioning bench where new transmitters
all leave the factory at one address: every request that comes on a pseudo-terminal of its own is
passed to the transmitter on DEVICE, and its reply is given back twice, the second time AFTER_MS
milliseconds after the first, as the second device's answer.

Usage: second_device.py DEVICE LINK AFTER_MS   (LINK is made a link to the new terminal; prints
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


def serve(device, link, after):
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
            os.write(master, reply)
            time.sleep(after)
            os.write(master, reply)
    finally:
        os.unlink(link)


if __name__ == "__main__":
    serve(sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1000)
