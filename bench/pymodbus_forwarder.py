#!/usr/bin/env python3
"""pymodbus 3.0 used as a Modbus TCP to RTU forwarding server, as the open gateways of the field
are: every TCP request is read from the serial line with pymodbus's own serial client and its
timeout, and whatever that client reads back is the answer.

Usage: pymodbus_forwarder.py DEVICE PORT TIMEOUT_S   (prints "ready" before it listens)
"""
import sys

from pymodbus.client import ModbusSerialClient
from pymodbus.datastore import ModbusServerContext
from pymodbus.datastore.remote import RemoteSlaveContext
from pymodbus.server import StartTcpServer

device, port, timeout = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
client = ModbusSerialClient(port=device, baudrate=9600, timeout=timeout)
client.connect()
context = ModbusServerContext(slaves={1: RemoteSlaveContext(client, unit=1)}, single=False)
print("ready", flush=True)
StartTcpServer(context=context, address=("127.0.0.1", port))
