#!/usr/bin/python3
"""A plain XCP-on-UDP master on the standard library: CONNECT, then GET_STATUS
round trips to the slave on 127.0.0.1 at the port given, or SHORT_UPLOAD
round trips of four bytes when an address and its extension are given;
prints the mean microseconds per round trip. bench/diag_xcp_bench and
bench/diag_interface_bench run it beside their own.

    bench/diag_xcp_peer.py PORT [ROUND_TRIPS [ADDRESS EXTENSION]]
"""
import socket
import struct
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 2000
link = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
link.connect(("127.0.0.1", port))
link.settimeout(1.0)
counter = 0
timed = b"\xfd"
if len(sys.argv) > 4:
    timed = struct.pack("<BBBBI", 0xF4, 4, 0, int(sys.argv[4], 0), int(sys.argv[3], 0))


def command(payload):
    global counter
    link.send(struct.pack("<HH", len(payload), counter & 0xFFFF) + payload)
    counter += 1
    response = link.recv(4096)
    if response[4] != 0xFF:
        raise SystemExit(f"negative response {response.hex()}")
    return response


command(b"\xff\x00")
for _ in range(100):
    command(timed)
start = time.perf_counter()
for _ in range(count):
    command(timed)
print((time.perf_counter() - start) / count * 1e6)
command(b"\xfe")
