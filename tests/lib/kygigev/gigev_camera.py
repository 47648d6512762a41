#!/usr/bin/env python3
"""A GigE Vision camera's GVCP side for the tests (standard library only).

Listens on <address>:3956. Commands on standard input, one a line, each
answered with "ok" on standard output:
  mode NAME        how the next commands are answered (see answer())
  reg ADDR VALUE   sets a 32-bit register (numbers in any Python base)
  log 0|1          reports every command as
                   "cmd DATAGRAMHEX"
  url TEXT         the First URL (0x0200), zero-padded to 512 bytes
  load ADDR PATH [zip|emptyzip]
                   puts a file's bytes (zipped as "desc.xml", or an empty
                   archive) at ADDR; answered "ok LENGTH"
  ident VENDOR MODEL SERIAL USER MACHEX
                   what DISCOVERY_ACK names ("-" for an empty text)
  send PIXFMT W H NUMBER [OPTION...]
                   one GVSP block to the address and port in GevSCDA (0x0D18)
                   and GevSCPHostPort (0x0D00) at the packet size of 0x0D04;
                   pixel i is (NUMBER * 7 + i) & 0xFF. Options: lose=K (no
                   payload packet K), reorder (payload packets backwards),
                   foreign (a wrong packet 1 from another host last), ext
                   (wrong packets with the extended-id bit last), other
                   (the leader announces another payload type), claim=W:H
                   (the leader announces W x H, the payload stays),
                   notrailer (the block ends without its trailer)
  refuse ADDR      READMEM at ADDR is answered with status 0x8002 ("none":
                   no more refusals)
  stream PIXFMT FPS
                   from now on, while the acquisition register (0x10200)
                   holds 1, one block every 1/FPS s (as "send", numbered
                   1, 2, ... per stream) at the size in the Width and Height
                   registers (0x10000, 0x10004)
  stream off       ends the stream; answered "ok COUNT" (the blocks sent)
"ready" is printed once the socket is bound.
"""
import socket
import struct
import sys
import threading
import io
import time
import zipfile

address = sys.argv[1]
memory = bytearray(0x100000)
state = {"mode": "normal", "log": False, "refuse": set(),
         "ident": ["Vendor", "Model", "SN1", "", "0011223344ab"]}
lock = threading.Lock()
out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.bind((address, 3956))
# Another host on the same link: answers from here must not count.
parts = address.split(".")
foreign = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
foreign.bind((".".join(parts[:3] + ["3"]), 0))


def ack(status, code, req_id, payload=b""):
    return struct.pack(">HHHH", status, code, len(payload), req_id) + payload


def normal_ack(code, req_id, payload):
    if code == 0x0080:
        (addr,) = struct.unpack(">I", payload[:4])
        return ack(0, 0x0081, req_id, bytes(memory[addr:addr + 4]))
    if code == 0x0082:
        (addr,) = struct.unpack(">I", payload[:4])
        memory[addr:addr + 4] = payload[4:8]
        return ack(0, 0x0083, req_id, b"\0\0\0\1")
    if code == 0x0084:
        addr, count = struct.unpack(">IxxH", payload[:8])
        return ack(0, 0x0085, req_id, payload[:4] + bytes(memory[addr:addr + count]))
    if code == 0x0086:
        (addr,) = struct.unpack(">I", payload[:4])
        data = payload[4:]
        memory[addr:addr + len(data)] = data
        return ack(0, 0x0087, req_id, b"\0\0" + struct.pack(">H", len(data)))
    return None


def discovery_ack(req_id):
    vendor, model, serial, user, mac = state["ident"]
    body = bytearray(248)
    body[10:16] = bytes.fromhex(mac)          # datagram bytes 18-23
    body[72:104] = vendor.encode("latin-1")[:32].ljust(32, b"\0")
    body[104:136] = model.encode("latin-1")[:32].ljust(32, b"\0")
    body[216:232] = serial.encode("latin-1")[:16].ljust(16, b"\0")
    body[232:248] = user.encode("latin-1")[:16].ljust(16, b"\0")
    return ack(0, 0x0003, req_id, bytes(body))


def answer(code, req_id, payload, peer):
    mode = state["mode"]
    if code == 0x0002:
        good = discovery_ack(req_id)
        if mode == "disc_short":
            sock.sendto(good[:255], peer)
        elif mode == "disc_twice":
            sock.sendto(good, peer)
            sock.sendto(good, peer)
        elif mode == "disc_foreign":
            sock.sendto(good[:6] + b"\x12\x34" + good[8:], peer)
            sock.sendto(struct.pack(">BBHHH", 0x42, 1, 2, 0, 0xFFFF), peer)
            sock.sendto(good[:7], peer)
        else:
            sock.sendto(good, peer)
        return
    good = normal_ack(code, req_id, payload)
    if mode == "silence":
        return
    if code == 0x0084 and struct.unpack(">I", payload[:4])[0] in state["refuse"]:
        sock.sendto(ack(0x8002, 0x0085, req_id), peer)
        return
    if mode == "pending_silence":
        # Late in the first wait, so that only four further waits after it
        # account for the whole time.
        time.sleep(0.4)
        sock.sendto(ack(0, 0x0089, req_id, b"\0\0\x03\xe8"), peer)
        return
    if mode == "pending_ack":
        # Longer than one 500 ms wait: only the PENDING_ACK keeps it alive.
        sock.sendto(ack(0, 0x0089, req_id, b"\0\0\x03\xe8"), peer)
        time.sleep(0.8)
        sock.sendto(good, peer)
        return
    if mode == "status8002":
        sock.sendto(ack(0x8002, code + 1, req_id), peer)
        return
    if mode == "status8001":
        sock.sendto(ack(0x8001, code + 1, req_id, good[8:]), peer)
        return
    if mode == "short_packet":
        sock.sendto(good[:6], peer)
        return
    if mode in ("long_readmem", "word_long_readmem") and code == 0x0084:
        # More data than asked for: a whole datagram's worth, or one word.
        extra = 65000 if mode == "long_readmem" else 4
        sock.sendto(ack(0, 0x0085, req_id, good[8:] + bytes(extra)), peer)
        return
    if mode == "pending_forever":
        # A PENDING_ACK every 200 ms for 30 s, never the answer.
        def pend():
            for _ in range(150):
                if state["mode"] != "pending_forever":
                    return
                sock.sendto(ack(0, 0x0089, req_id, b"\0\0\x00\xc8"), peer)
                time.sleep(0.2)
        threading.Thread(target=pend, daemon=True).start()
        return
    if mode == "short_readmem" and code == 0x0084:
        sock.sendto(good[:-4], peer)
        return
    if mode == "short_readreg" and code == 0x0080:
        sock.sendto(good[:10], peer)
        return
    if mode in ("stale_then_ack", "foreign_then_ack", "otherport_then_ack"):
        bogus = bytearray(good)
        if code == 0x0080:
            bogus[8:12] = b"\xde\xad\xbe\xef"
        if mode == "stale_then_ack":
            bogus[6:8] = struct.pack(">H", (req_id - 1) & 0xFFFF)
            sock.sendto(bytes(bogus), peer)
        elif mode == "foreign_then_ack":
            foreign.sendto(bytes(bogus), peer)
        else:
            other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            other.bind((address, 0))
            other.sendto(bytes(bogus), peer)
            other.close()
        time.sleep(0.05)
        sock.sendto(good, peer)
        return
    sock.sendto(good, peer)


block_id = [0]


def send_block(args):
    pixfmt, width, height, number = int(args[0], 0), int(args[1]), int(args[2]), int(args[3])
    opts = args[4:]
    (ip,) = struct.unpack(">I", bytes(memory[0x0D18:0x0D1C]))
    (port,) = struct.unpack(">I", bytes(memory[0x0D00:0x0D04]))
    (psize,) = struct.unpack(">I", bytes(memory[0x0D04:0x0D08]))
    dest = (socket.inet_ntoa(struct.pack(">I", ip)), port & 0xFFFF)
    per = (psize & 0xFFFF) - 36
    size = width * height * ((pixfmt >> 16) & 0xFF) // 8
    pixels = bytes(((number * 7 + i) & 0xFF) for i in range(min(size, 256))) * (size // 256 + 1)
    pixels = pixels[:size]
    block_id[0] = (block_id[0] % 0xFFFF) + 1
    bid = block_id[0]
    stream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stream.bind((address, 0))

    def head(fmt, pid):
        return struct.pack(">HHI", 0, bid, (fmt << 24) | pid)
    ptype = 3 if "other" in opts else 1
    # claim=W:H: the leader announces W x H (any 32-bit numbers) while the
    # payload is the W x H of the command.
    claimed = [o[6:].split(":") for o in opts if o.startswith("claim=")]
    lw, lh = (int(claimed[0][0], 0), int(claimed[0][1], 0)) if claimed else (width, height)
    stream.sendto(head(1, 0) + struct.pack(">HHIIIIIIIHH", 0, ptype, 0, 0, pixfmt, lw, lh, 0, 0, 0, 0), dest)
    count = (size + per - 1) // per
    order = list(range(1, count + 1))
    if "reorder" in opts:
        order.reverse()
    lose = [int(o[5:]) for o in opts if o.startswith("lose=")]
    for pid in order:
        if pid in lose:
            continue
        stream.sendto(head(3, pid) + pixels[(pid - 1) * per:pid * per], dest)
        if pid % 64 == 0:
            time.sleep(0.0005)
    if "foreign" in opts:
        foreign.sendto(head(3, 1) + b"\xee" * per, dest)
    if "ext" in opts:
        for fmt in (0x81, 0x83):
            stream.sendto(head(fmt, 1) + b"\xdd" * per, dest)
    if "notrailer" not in opts:
        stream.sendto(head(2, count + 1) + struct.pack(">HHI", 0, ptype, height), dest)
    stream.close()


streaming = {"stop": None, "thread": None, "sent": 0}


def stream_blocks(pixfmt, fps, stop):
    period = 1.0 / fps
    due = time.monotonic()
    number = 0
    while not stop.is_set():
        due += period
        with lock:
            (acquiring,) = struct.unpack(">I", bytes(memory[0x10200:0x10204]))
            (width,) = struct.unpack(">I", bytes(memory[0x10000:0x10004]))
            (height,) = struct.unpack(">I", bytes(memory[0x10004:0x10008]))
            if acquiring == 1 and width > 0 and height > 0:
                number += 1
                send_block([str(pixfmt), str(width), str(height), str(number)])
                streaming["sent"] = number
        # On time after a late block: the next one is due a period after
        # the one before, not after this one.
        delay = due - time.monotonic()
        if delay > 0:
            stop.wait(delay)
        else:
            due = time.monotonic()


def stop_stream():
    if streaming["thread"]:
        streaming["stop"].set()
        streaming["thread"].join()
        streaming["thread"] = None


def serve():
    while True:
        data, peer = sock.recvfrom(65536)
        if len(data) < 8 or data[0] != 0x42:
            continue
        _, _, code, length, req_id = struct.unpack(">BBHHH", data[:8])
        payload = data[8:]
        if state["log"]:
            say("cmd " + data.hex())
        with lock:
            answer(code, req_id, payload, peer)


threading.Thread(target=serve, daemon=True).start()
say("ready")
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "stream":
        # Outside the lock: the stream thread takes it for each block.
        stop_stream()
        if words[1] == "off":
            say("ok %d" % streaming["sent"])
            continue
        streaming["sent"] = 0
        streaming["stop"] = threading.Event()
        streaming["thread"] = threading.Thread(
            target=stream_blocks, args=(int(words[1], 0), float(words[2]), streaming["stop"]), daemon=True)
        streaming["thread"].start()
        say("ok")
        continue
    with lock:
        if words[0] == "mode":
            state["mode"] = words[1]
        elif words[0] == "reg":
            addr = int(words[1], 0)
            memory[addr:addr + 4] = struct.pack(">I", int(words[2], 0))
        elif words[0] == "log":
            state["log"] = words[1] == "1"
        elif words[0] == "url":
            text = line.split(None, 1)[1].rstrip("\n").encode("latin-1")
            memory[0x200:0x400] = text[:512].ljust(512, b"\0")
        elif words[0] == "send":
            send_block(words[1:])
        elif words[0] == "ident":
            state["ident"] = [("" if w == "-" else w) for w in words[1:6]]
        elif words[0] == "refuse":
            if words[1] == "none":
                state["refuse"].clear()
            else:
                state["refuse"].add(int(words[1], 0))
        elif words[0] == "load":
            addr = int(words[1], 0)
            with open(words[2], "rb") as f:
                data = f.read()
            kind = words[3] if len(words) > 3 else "plain"
            if kind != "plain":
                buf = io.BytesIO()
                with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
                    if kind == "zip":
                        z.writestr("desc.xml", data)
                data = buf.getvalue()
            if addr + len(data) > len(memory):
                memory.extend(bytes(addr + len(data) - len(memory)))
            memory[addr:addr + len(data)] = data
            say("ok %d" % len(data))
            continue
    say("ok")
