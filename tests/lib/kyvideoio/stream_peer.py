#!/usr/bin/python3
"""Network peers for the video stream tests, on 127.0.0.1.

silent: accepts TCP connections and never answers.
rtsp:   answers OPTIONS and DESCRIBE (one H.264 track), prints the URL of
        every request and the Transport header of SETUP, refuses SETUP with
        461 and closes.
The first line printed is the port listened on.
"""
import socket
import sys
import time


def serve_silent(server):
    held = []
    while True:
        connection, _ = server.accept()
        held.append(connection)


SDP = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=peer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n")


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            return None
        data += chunk
    lines = data.decode("latin-1").split("\r\n")
    method, url, _ = lines[0].split(" ", 2)
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            key, value = line.split(":", 1)
            headers[key.strip().lower()] = value.strip()
    return method, url, headers


def serve_rtsp(server):
    while True:
        connection, _ = server.accept()
        while True:
            request = read_request(connection)
            if request is None:
                break
            method, url, headers = request
            cseq = headers.get("cseq", "0")
            print("REQUEST %s %s" % (method, url), flush=True)
            if method == "OPTIONS":
                reply = ("RTSP/1.0 200 OK\r\nCSeq: %s\r\n"
                         "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n" % cseq)
            elif method == "DESCRIBE":
                reply = ("RTSP/1.0 200 OK\r\nCSeq: %s\r\nContent-Base: %s/\r\n"
                         "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s"
                         % (cseq, url, len(SDP), SDP))
            else:
                if method == "SETUP":
                    print("TRANSPORT %s" % headers.get("transport", ""), flush=True)
                reply = "RTSP/1.0 461 Unsupported Transport\r\nCSeq: %s\r\n\r\n" % cseq
                connection.sendall(reply.encode("latin-1"))
                break
            connection.sendall(reply.encode("latin-1"))
        connection.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    if sys.argv[1] == "silent":
        serve_silent(server)
    else:
        serve_rtsp(server)


if __name__ == "__main__":
    main()
