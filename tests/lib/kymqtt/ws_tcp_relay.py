#!/usr/bin/python3
"""WebSocket-to-TCP relay for the MQTT source tests.

    ws_tcp_relay.py <listen port> <broker port>

Listens on 127.0.0.1:<listen port>. Each client does the HTTP upgrade
handshake (RFC 6455; the first subprotocol it offers is echoed), then its
binary frames are unmasked and written to a TCP connection to the broker on
127.0.0.1:<broker port>, and the broker's bytes go back as unmasked binary
frames. Pings are answered, a close frame or a dropped side ends both.
"""
import base64
import hashlib
import socket
import struct
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def send_frame(sock, opcode, payload):
    header = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([n])
    elif n < 65536:
        header += bytes([126]) + struct.pack("!H", n)
    else:
        header += bytes([127]) + struct.pack("!Q", n)
    sock.sendall(header + payload)


def handshake(client):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = client.recv(4096)
        if not chunk:
            raise ConnectionError("closed during handshake")
        request += chunk
    headers = {}
    for line in request.split(b"\r\n")[1:]:
        if b":" in line:
            name, value = line.split(b":", 1)
            headers[name.strip().lower()] = value.strip()
    accept = base64.b64encode(hashlib.sha1(headers[b"sec-websocket-key"] + GUID).digest())
    response = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                b"Sec-WebSocket-Accept: " + accept + b"\r\n")
    if b"sec-websocket-protocol" in headers:
        response += b"Sec-WebSocket-Protocol: " + headers[b"sec-websocket-protocol"].split(b",")[0].strip() + b"\r\n"
    client.sendall(response + b"\r\n")


def client_to_broker(client, broker):
    try:
        while True:
            b0, b1 = read_exact(client, 2)
            opcode = b0 & 0x0F
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", read_exact(client, 2))[0]
            elif n == 127:
                n = struct.unpack("!Q", read_exact(client, 8))[0]
            mask = read_exact(client, 4) if b1 & 0x80 else b"\0\0\0\0"
            payload = bytes(c ^ mask[i % 4] for i, c in enumerate(read_exact(client, n)))
            if opcode == 0x8:
                break
            if opcode == 0x9:
                send_frame(client, 0xA, payload)
            elif opcode in (0x0, 0x1, 0x2):
                broker.sendall(payload)
    except (ConnectionError, OSError):
        pass
    for s in (client, broker):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def broker_to_client(client, broker):
    try:
        while True:
            data = broker.recv(65536)
            if not data:
                break
            send_frame(client, 0x2, data)
    except OSError:
        pass
    for s in (client, broker):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, broker_port):
    try:
        handshake(client)
        broker = socket.create_connection(("127.0.0.1", broker_port))
    except (ConnectionError, OSError, KeyError):
        client.close()
        return
    threading.Thread(target=broker_to_client, args=(client, broker), daemon=True).start()
    client_to_broker(client, broker)


def main():
    listen_port, broker_port = int(sys.argv[1]), int(sys.argv[2])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(8)
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve, args=(client, broker_port), daemon=True).start()


if __name__ == "__main__":
    main()
