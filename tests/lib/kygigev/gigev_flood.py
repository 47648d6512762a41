#!/usr/bin/env python3
"""Hosts that flood a GigE Vision discovery with acknowledges (standard
library only).

gigev_flood.py HOSTS DISCOVERY_ADDRESS
binds HOSTS sockets on 127.13.<i // 250>.<i % 250 + 1>:3956 (host 0 first);
each answers READMEM as a camera whose description is a bare
<RegisterDescription/>, so that every set-up succeeds. Commands on
standard input, each answered "ok" on standard output:
  unasked SECONDS  host 0 sends acknowledges of its own accord for SECONDS,
                   one every 2 ms to DISCOVERY_ADDRESS:3956, each with a new
                   MAC, request ids 0xFFFF and others in turn
  answer all       every host answers each discovery command once (one
                   host a millisecond)
  answer burst     host 0 answers each discovery command with one
                   acknowledge every 2 ms for 1 s, each with a new MAC
"ready" is printed once the sockets are bound.
"""
import select
import socket
import struct
import sys
import threading
import time

hosts = int(sys.argv[1])
discovery = (sys.argv[2], 3956)
URL_ADDRESS = 0x0200
XML_ADDRESS = 0x20000
XML = b"<RegisterDescription/>"
url = ("Local:flood.xml;%x;%x" % (XML_ADDRESS, len(XML))).encode("latin-1").ljust(512, b"\0")
state = {"mode": "none"}
macs = [0]
lock = threading.Lock()


def address(i):
    return "127.13.%d.%d" % (i // 250, i % 250 + 1)


sockets = []
for i in range(hosts):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address(i), 3956))
    sockets.append(s)


def next_mac():
    with lock:
        macs[0] += 1
        return macs[0]


def ack(req_id, mac_number):
    body = bytearray(248)
    body[10:16] = struct.pack(">HI", 0x0200, mac_number)
    body[72:78] = b"Flood\0"
    body[104:110] = b"Model\0"
    body[216:224] = ("%07d" % mac_number).encode() + b"\0"
    return struct.pack(">HHHH", 0, 0x0003, len(body), req_id) + bytes(body)


def memory(addr, count):
    if addr == URL_ADDRESS:
        data = url
    elif addr == XML_ADDRESS:
        data = XML.ljust((len(XML) + 3) // 4 * 4, b"\0")
    else:
        data = b""
    return data[:count].ljust(count, b"\0")


def burst(sock, peer, req_id):
    end = time.monotonic() + 1.0
    while time.monotonic() < end:
        sock.sendto(ack(req_id, next_mac()), peer)
        time.sleep(0.002)


def serve():
    while True:
        ready, _, _ = select.select(sockets, [], [])
        for s in ready:
            data, peer = s.recvfrom(65536)
            if len(data) < 8 or data[0] != 0x42:
                continue
            _, _, code, _, req_id = struct.unpack(">BBHHH", data[:8])
            if code == 0x0002:
                if state["mode"] == "all":
                    # One a millisecond: a burst of 300 would overrun the
                    # discovery socket's receive buffer.
                    for h in sockets:
                        h.sendto(ack(req_id, next_mac()), peer)
                        time.sleep(0.001)
                elif state["mode"] == "burst":
                    threading.Thread(target=burst, args=(s, peer, req_id), daemon=True).start()
            elif code == 0x0084:
                addr, count = struct.unpack(">IxxH", data[8:16])
                s.sendto(struct.pack(">HHHH", 0, 0x0085, 4 + count, req_id) + data[8:12] + memory(addr, count), peer)


def unasked(seconds):
    end = time.monotonic() + seconds
    ids = [0xFFFF, 0x0001, 0x1234, 0x8000]
    n = 0
    while time.monotonic() < end:
        sockets[0].sendto(ack(ids[n % len(ids)], next_mac()), discovery)
        n += 1
        time.sleep(0.002)


threading.Thread(target=serve, daemon=True).start()
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "unasked":
        unasked(float(words[1]))
    elif words[0] == "answer":
        state["mode"] = words[1]
    print("ok", flush=True)
