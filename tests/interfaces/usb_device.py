#!/usr/bin/python3
# A USB bulk device of the bulk library's socket backend: listens on the
# sequenced-packet socket given, prints "ready", then one command per line.
#   accept        takes the library's connection (5 s at most): "accepted"
#   send <hex>    sends one packet: "sent"
#   recv          one packet as hex (5 s at most), or "timeout"
#   vanish        closes the connection, as an unplugged device: "gone"
import socket
import sys

listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
listener.bind(sys.argv[1])
listener.listen(4)
listener.settimeout(5)
print("ready", flush=True)
connection = None
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    try:
        if words[0] == "accept":
            connection, _ = listener.accept()
            connection.settimeout(5)
            print("accepted", flush=True)
        elif words[0] == "send":
            connection.send(bytes.fromhex(words[1]) if len(words) > 1 else b"")
            print("sent", flush=True)
        elif words[0] == "recv":
            print(connection.recv(65536).hex(), flush=True)
        elif words[0] == "vanish":
            connection.close()
            print("gone", flush=True)
    except socket.timeout:
        print("timeout", flush=True)
