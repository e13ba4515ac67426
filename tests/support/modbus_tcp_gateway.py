#!/usr/bin/env python3
"""A Modbus TCP to RTU gateway of the tests' own, as the boxes plants put in front of a serial bus:
each request's header taken off, its unit and PDU sent down the serial line with a CRC, the reply
read back and sent up with the request's transaction. One client at a time.

Usage: modbus_tcp_gateway.py DEVICE PORT   (listens on 127.0.0.1:PORT, 0 for one the system picks,
and prints "ready PORT" once it does: a port found free beforehand may be taken by another meanwhile)
"""
import os
import select
import socket
import struct
import sys
import termios
import tty


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return struct.pack("<H", crc)


def read_reply(line, wait=2.0, silence=0.05):
    """The bytes of one reply: the first within `wait`, the rest until `silence` passes without more."""
    reply = b""
    timeout = wait
    while select.select([line], [], [], timeout)[0]:
        reply += os.read(line, 256)
        timeout = silence
    return reply


def receive(client, count):
    data = b""
    while len(data) < count:
        more = client.recv(count - len(data))
        if not more:
            return None
        data += more
    return data


def serve(device, port):
    line = os.open(device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(line)
    attributes = termios.tcgetattr(line)
    attributes[4] = attributes[5] = termios.B9600
    termios.tcsetattr(line, termios.TCSANOW, attributes)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    print("ready", listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        with client:
            while True:
                header = receive(client, 7)
                if header is None:
                    break
                transaction, protocol, length, unit = struct.unpack(">HHHB", header)
                pdu = receive(client, length - 1)
                if pdu is None or protocol != 0:
                    break
                termios.tcflush(line, termios.TCIFLUSH)
                os.write(line, bytes([unit]) + pdu + crc16(bytes([unit]) + pdu))
                reply = read_reply(line)
                # The reply goes up under the address it came from, as gateways pass it through.
                if len(reply) >= 5 and crc16(reply[:-2]) == reply[-2:]:
                    answered_by, answer = reply[0], reply[1:-2]
                else:
                    answered_by, answer = unit, bytes([pdu[0] | 0x80, 0x0B])  # the target did not answer
                client.sendall(struct.pack(">HHHB", transaction, 0, len(answer) + 1, answered_by) + answer)


if __name__ == "__main__":
    serve(sys.argv[1], int(sys.argv[2]))
