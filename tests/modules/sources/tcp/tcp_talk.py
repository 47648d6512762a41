#!/usr/bin/python3
# Two sockets on 127.0.0.1 talk both ways: prints the server's port, waits
# for a line on stdin, then connects, sends 40 messages of random sizes in
# turn (client first, each read whole before the next), the client closes
# first. Prints as JSON what each side sent ("c2s", "s2c": hex).
# Usage: tcp_talk.py
import json
import random
import socket
import sys

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
sys.stdin.readline()

client = socket.create_connection(("127.0.0.1", server.getsockname()[1]))
peer, _ = server.accept()
for s in (client, peer):
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
rng = random.Random(5)
sent = {"c2s": b"", "s2c": b""}
for i in range(40):
    src, dst, key = (client, peer, "c2s") if i % 2 == 0 else (peer, client, "s2c")
    data = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 3000)))
    src.sendall(data)
    got = b""
    while len(got) < len(data):
        got += dst.recv(65536)
    sent[key] += data
client.shutdown(socket.SHUT_WR)
while peer.recv(65536):
    pass
peer.close()
client.close()
server.close()
print(json.dumps({k: v.hex() for k, v in sent.items()}), flush=True)
