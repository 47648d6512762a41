#!/usr/bin/env python3
"""The phone of the sync tests: the phone app's transfer service (TCP) and
its discovery answer (UDP) on 127.0.0.1, scripted per connection.

phone_peer.py ROOT [--reply-port P --reply TEXT] SCENARIO...
Prints "PORT <tcp>" and "UDP <udp>" once it listens. Each TCP connection
takes the next scenario (the last one repeats). For every request it prints
"REQ <hex>" (the whole request) and for every 4-byte answer of the desktop
"RESP <hex>"; "CLOSED" when the desktop closed the connection.

Scenarios (kind:variant):
  list:whole|bytewise|exact|over   session list (ROOT/list.xml; exact pads to
                                   N = 0x100000, over announces 0x100001)
  file:whole|split|bytewise|size0|extra|closemid|closehead|refuse
                                   the requested file from ROOT/<dir>/<name>
                                   (closehead: closed before the header)
  sync:ok|refuse|early             the sync document, answered (early: ResponseOk
                                   before the payload is read)
  silent                           reads the request, never answers
  auto                             list:whole or file:whole by the command
"""
import socket
import struct
import sys
import threading
import time

MAGIC = 0x55771114
OK = 0x50050014
REFUSED = 0x70070014


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_request(conn):
    head = recv_exact(conn, 8)
    magic, cmd = struct.unpack(">II", head)
    payload = b""
    if cmd in (0x2003, 0x1001):
        raw = recv_exact(conn, 4)
        (n,) = struct.unpack(">i", raw)
        payload = recv_exact(conn, n)
        head += raw + payload
    out("REQ " + head.hex())
    return cmd, payload


def read_answers(conn):
    # Every 4-byte answer of the desktop until it closes.
    buf = b""
    try:
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            buf += chunk
            while len(buf) >= 4:
                out("RESP " + buf[:4].hex())
                buf = buf[4:]
    except OSError:
        pass
    out("CLOSED")


def send_bytewise(conn, data):
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        time.sleep(0.002)


def serve(conn, root, scenario):
    kind, _, variant = scenario.partition(":")
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if scenario == "sync:early":
        # Answers after the 12-byte header, before the payload is read.
        try:
            out("REQ " + recv_exact(conn, 12).hex())
        except EOFError:
            out("CLOSED")
            return
        conn.sendall(struct.pack(">I", OK))
        read_answers(conn)
        return
    try:
        cmd, payload = read_request(conn)
    except EOFError:
        out("CLOSED")
        return
    if kind == "auto":
        # Answers by the command: the list, or the requested file.
        kind, variant = ("list", "whole") if cmd == 0x2002 else ("file", "whole")
    if kind == "silent":
        read_answers(conn)
        return
    if kind == "list":
        with open(root + "/list.xml", "rb") as f:
            xml = f.read()
        if variant == "exact":
            xml = xml + b" " * (0x100000 - len(xml))
        n = 0x100001 if variant == "over" else len(xml)
        reply = struct.pack(">I", n) + (b"" if variant == "over" else xml)
        if variant == "bytewise":
            send_bytewise(conn, reply)
        else:
            conn.sendall(reply)
        read_answers(conn)
        return
    if kind == "file":
        directory, _, name = payload.decode("utf8").partition("/")
        try:
            with open(root + "/" + directory + "/" + name, "rb") as f:
                content = f.read()
        except OSError:
            content = b""
        if variant == "closehead":
            conn.close()
            out("CLOSED")
            return
        if variant == "refuse":
            conn.sendall(struct.pack(">I", REFUSED))
            read_answers(conn)
            return
        size = 0 if variant == "size0" else len(content)
        header = struct.pack(">Iq", OK, size)
        if variant == "split":
            conn.sendall(header[:4])
            time.sleep(0.2)
            conn.sendall(header[4:])
            time.sleep(0.2)
            conn.sendall(content)
        elif variant == "bytewise":
            send_bytewise(conn, header + content)
        elif variant == "extra":
            conn.sendall(header + content + b"EXTRA BYTES")
        elif variant == "closemid":
            conn.sendall(header + content[: len(content) // 2])
            time.sleep(0.2)
            conn.close()
            out("CLOSED")
            return
        elif variant != "size0":
            conn.sendall(header + content)
        else:
            conn.sendall(header)
        read_answers(conn)
        return
    if kind == "sync":
        out("PAYLOAD " + payload.hex())
        conn.sendall(struct.pack(">I", OK if variant == "ok" else REFUSED))
        read_answers(conn)
        return


def discovery(udp, reply_port, reply):
    while True:
        data, (host, _) = udp.recvfrom(2048)
        if data == b"peLKOra,respond" and reply:
            udp.sendto(reply.encode("utf8"), (host, reply_port))


def main():
    args = sys.argv[1:]
    root = args.pop(0)
    reply_port = 0
    reply = ""
    while args and args[0].startswith("--"):
        opt = args.pop(0)
        if opt == "--reply-port":
            reply_port = int(args.pop(0))
        elif opt == "--reply":
            reply = args.pop(0)
    scenarios = args or ["silent"]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    threading.Thread(target=discovery, args=(udp, reply_port, reply), daemon=True).start()
    out("PORT %d" % server.getsockname()[1])
    out("UDP %d" % udp.getsockname()[1])
    index = 0
    while True:
        conn, _ = server.accept()
        scenario = scenarios[min(index, len(scenarios) - 1)]
        index += 1
        serve(conn, root, scenario)
        try:
            conn.close()
        except OSError:
            pass


if __name__ == "__main__":
    main()
