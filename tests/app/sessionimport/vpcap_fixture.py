#!/usr/bin/python3
"""Writes and reads the fixtures of the VPcap tests (scapy 2.5, python-can
4.1, Debian's ffmpeg).

  vpcap_fixture.py capture OUT EXPR EXPECTED
      evaluates EXPR (a Python list of packets made with the helpers below),
      writes it with scapy's PcapWriter to OUT and the CAN frames written to
      EXPECTED (JSON: [{"t", "ch", "id", "ext", "err", "data"}]); with
      EXPECTED "-" the bytes the converter must write go to standard output
      in hex when EXPR's packets carry them (see udp/tcp).
  vpcap_fixture.py asc ASC EXPECTED
      reads ASC with python-can's ASCReader; prints "equal N" when every
      frame of EXPECTED is there at its time, else the first difference.
  vpcap_fixture.py rtp DIR
      encodes a 50-frame 320x240 clip with libx264 (GOP 10) to DIR/clip.h264,
      its framemd5 to DIR/clip.md5, sends it with ffmpeg's RTP muxer to a UDP
      socket on 127.0.0.1 and writes the datagrams as class-6 packets to
      DIR/stream.vpcap, and with the SDP in an RTSP "200 OK" first to
      DIR/stream_sdp.vpcap.
  vpcap_fixture.py check FILE DIR
      prints "frames N md5 equal|differ" for FILE read by ffprobe and ffmpeg.
  vpcap_fixture.py base64 TEXT
      Python's base64.b64decode(TEXT) in hex, "null" when it refuses.
"""
import base64
import binascii
import json
import socket
import subprocess
import sys
import threading

from scapy.layers.inet import IP, TCP, UDP
from scapy.layers.l2 import Ether
from scapy.utils import PcapWriter

LINKTYPE = 147  # a user link type: the readers do not look at it
T0 = 1700000000.25
_clock = [T0]
_frames = []
_expected = bytearray()


class Packet:
    def __init__(self, data, t=None, caplen=None):
        if t is None:
            t = _clock[0]
            _clock[0] += 0.001
        self.data = bytes(data)
        self.t = t
        self.caplen = caplen


def header(cls, vers, ch=0, flags=0):
    return bytes([cls, vers, 0, 0]) + (ch & 0xff).to_bytes(4, "little") + flags.to_bytes(4, "little")


def raw(data, t=None, caplen=None):
    return Packet(data, t, caplen)


def _stamp(t):
    return round(t * 1e6)


def can_std(ident, data, ch=0, t=None, dlc=None, caplen=None, record=True):
    dlc = len(data) if dlc is None else dlc
    frame = bytes([(ident >> 6) & 0x1F, (ident & 0x3F) << 2, dlc & 0x0F]) + bytes(data)
    p = Packet(header(1, 1, ch) + frame, t, caplen)
    if record:
        _frames.append({"t": _stamp(p.t), "ch": ch, "id": ident, "ext": False, "err": False,
                        "data": bytes(data[:min(dlc, 8)]).hex()})
    return p


def can_ext(ident, data, ch=0, t=None, caplen=None, record=True):
    frame = bytes([(ident >> 24) & 0x1F, ((ident >> 16) & 0xFC) | 0x01, (ident >> 15) & 0x07,
                   (ident >> 7) & 0xFF, (ident << 1) & 0xFE, len(data) & 0x0F]) + bytes(data)
    p = Packet(header(1, 1, ch) + frame, t, caplen)
    if record:
        _frames.append({"t": _stamp(p.t), "ch": ch, "id": ident, "ext": True, "err": False,
                        "data": bytes(data).hex()})
    return p


def can_err(ch=0, t=None, b0=0x02, record=True):
    p = Packet(header(1, 1, ch, 0x80) + bytes([b0, 0, 0]), t)
    if record and b0 & 0x02:
        _frames.append({"t": _stamp(p.t), "ch": ch, "id": 0, "ext": False, "err": True, "data": ""})
    return p


def flexray(slot, cycle, payload, ch=0, words=None, vers=1, bits=0, t=None, caplen=None):
    words = (len(payload) + 1) // 2 if words is None else words
    frame = bytes([bits | ((slot >> 8) & 0x07), slot & 0xFF, (words << 1) & 0xFE, 0, cycle & 0x3F]) + bytes(payload)
    return Packet(header(7, vers, ch) + frame, t, caplen)


def nal(t, n):
    """A NAL unit of type t (NRI 3) and n bytes."""
    return bytes([0x60 | t]) + bytes((i * 7 + 1) & 0xFF for i in range(n - 1))


def rtp(payload, seq=0, pt=96, version=2, csrc=0, ext=None):
    first = (version << 6) | (0x10 if ext is not None else 0) | csrc
    out = bytes([first, pt & 0xFF]) + seq.to_bytes(2, "big") + (0).to_bytes(4, "big") + (1).to_bytes(4, "big")
    out += bytes(4 * csrc)
    if ext is not None:
        out += b"\xbe\xde" + len(ext).to_bytes(2, "big") + bytes(4 * len(ext))
    return out + bytes(payload)


def ethernet(l4, cls=6, ethertype=0x0800):
    return header(cls, 1) + bytes(Ether(src="02:00:00:00:00:01", dst="02:00:00:00:00:02", type=ethertype) / l4)


def udp(data, writes=b"", cls=6, caplen=None, t=None):
    """A class-6 UDP datagram; writes: what the converter must add for it."""
    _expected.extend(writes)
    return Packet(ethernet(IP(src="127.0.0.1", dst="127.0.0.1") / UDP(sport=5004, dport=5004) / data, cls), t, caplen)


def tcp(data, writes=b"", options=None, caplen=None, t=None):
    _expected.extend(writes)
    seg = TCP(sport=554, dport=40000, flags="PA", options=options or []) / data
    return Packet(ethernet(IP(src="127.0.0.1", dst="127.0.0.1") / seg), t, caplen)


SC = b"\x00\x00\x00\x01"


def write_capture(path, packets):
    w = PcapWriter(path, linktype=LINKTYPE, sync=False)
    # An empty capture still gets its file header.
    w._write_header(None)
    for p in packets:
        sec = int(p.t)
        usec = round((p.t - sec) * 1e6)
        data = p.data if p.caplen is None else p.data[:p.caplen]
        w.write_packet(data, sec=sec, usec=usec, caplen=len(data), wirelen=len(p.data))
    w.close()


def cmd_capture(out, expr, expected):
    packets = eval(expr)
    write_capture(out, packets)
    if expected == "-":
        print(bytes(_expected).hex())
    else:
        with open(expected, "w") as f:
            json.dump(_frames, f)


def cmd_asc(asc, expected_path):
    import can
    with open(expected_path) as f:
        expected = json.load(f)
    got = list(can.ASCReader(asc))
    frames = [m for m in got if m.arbitration_id < 0xC0000000 or m.is_error_frame]
    if len(frames) != len(expected):
        print("count %d != %d" % (len(frames), len(expected)))
        return
    t0 = expected[0]["t"] // 1000000 * 1000000 if expected else 0
    for e, m in zip(sorted(expected, key=lambda e: e["t"]), frames):
        seen = {"t": round(m.timestamp * 1e6) + t0, "id": m.arbitration_id, "ext": bool(m.is_extended_id),
                "err": bool(m.is_error_frame), "data": bytes(m.data).hex()}
        want = {k: e[k] for k in seen}
        if m.is_error_frame:
            seen["id"] = want["id"] = 0
            seen["ext"] = want["ext"]
        if seen != want:
            print("differs: %s != %s" % (seen, want))
            return
    print("equal %d" % len(expected))


def cmd_rtp(d):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                    "-frames:v", "50", "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-bsf:v",
                    "h264_mp4toannexb", "-f", "h264", d + "/clip.h264"], check=True)
    md5 = subprocess.run(["ffmpeg", "-v", "error", "-i", d + "/clip.h264", "-f", "framemd5", "-"],
                         check=True, capture_output=True, text=True).stdout
    with open(d + "/clip.md5", "w") as f:
        f.write(md5)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(1.0)
    port = sock.getsockname()[1]
    datagrams = []
    done = threading.Event()

    def receive():
        while True:
            try:
                datagrams.append(sock.recv(65536))
            except socket.timeout:
                if done.is_set():
                    return
    reader = threading.Thread(target=receive)
    reader.start()
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-re", "-i", d + "/clip.h264", "-c", "copy", "-f", "rtp",
                    "-sdp_file", d + "/clip.sdp", "rtp://127.0.0.1:%d?pkt_size=1400" % port], check=True)
    done.set()
    reader.join()
    sock.close()
    with open(d + "/clip.sdp") as f:
        sdp = f.read().replace("\r\n", "\n").replace("\n", "\r\n")
    rtsp = ("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\nContent-Length: %d\r\n\r\n"
            % len(sdp)) + sdp
    packets = [udp(x) for x in datagrams]
    write_capture(d + "/stream.vpcap", packets)
    write_capture(d + "/stream_sdp.vpcap", [tcp(rtsp.encode())] + packets)
    print(len(datagrams))


def cmd_check(path, d):
    frames = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,nb_read_frames", "-of", "csv=p=0", path],
                            capture_output=True, text=True).stdout.strip()
    md5 = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "framemd5", "-"],
                         capture_output=True, text=True).stdout
    with open(d + "/clip.md5") as f:
        clip = f.read()

    def body(text):
        return [l for l in text.splitlines() if not l.startswith("#")]
    print("frames %s md5 %s" % (frames, "equal" if body(md5) == body(clip) and body(md5) else "differ"))


def cmd_base64(text):
    try:
        print(base64.b64decode(text).hex())
    except (binascii.Error, ValueError):
        print("null")


if __name__ == "__main__":
    k = sys.argv[1]
    if k == "capture":
        cmd_capture(sys.argv[2], sys.argv[3], sys.argv[4])
    elif k == "asc":
        cmd_asc(sys.argv[2], sys.argv[3])
    elif k == "rtp":
        cmd_rtp(sys.argv[2])
    elif k == "check":
        cmd_check(sys.argv[2], sys.argv[3])
    elif k == "base64":
        cmd_base64(sys.argv[2])
    else:
        sys.exit(2)
