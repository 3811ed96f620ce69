#!/usr/bin/python3
# The far end of a UDP interface in the tests: a datagram socket on
# 127.0.0.1 whose port it prints first, then one command per input line.
#   send <port> <hex>   sends the bytes to 127.0.0.1:<port>, prints "sent"
#   recv                 waits (5 s at most) for one datagram and prints
#                        "<address> <port> <hex>", or "timeout"
import socket
import sys

peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
peer.bind(("127.0.0.1", 0))
peer.settimeout(5)
print(peer.getsockname()[1], flush=True)
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "send":
        data = bytes.fromhex(words[2]) if len(words) > 2 else b""
        peer.sendto(data, ("127.0.0.1", int(words[1])))
        print("sent", flush=True)
    elif words[0] == "recv":
        try:
            data, (address, port) = peer.recvfrom(65536)
            print(address, port, data.hex(), flush=True)
        except socket.timeout:
            print("timeout", flush=True)
