#!/usr/bin/python3
# Writes a pcap of Ethernet frames made by scapy (an independent encoder):
# TCP with options and payloads, UDP, ARP, IPv4 headers with options, padded
# minimum-size frames and a UDP datagram in IPv4 fragments. Same frames on
# every run (fixed seed).
# Usage: make_mixed_pcap.py <out.pcap> [cycles]
import random
import sys

from scapy.all import ARP, IP, TCP, UDP, Ether, IPOption_RR, Raw, fragment, raw, wrpcap

rng = random.Random(3)
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 25
frames = []
for i in range(cycles * 7):
    src = "10.%d.%d.%d" % (rng.randint(0, 255), rng.randint(0, 255), rng.randint(1, 254))
    dst = "192.168.%d.%d" % (rng.randint(0, 255), rng.randint(1, 254))
    ipopts = [IPOption_RR(routers=["1.2.3.4"])] if i % 5 == 0 else []
    kind = i % 7
    if kind == 0:
        p = Ether() / IP(src=src, dst=dst, options=ipopts) / TCP(
            sport=rng.randint(1, 65535), dport=80, seq=rng.getrandbits(32), ack=rng.getrandbits(32), flags="SA",
            options=[("MSS", 1460), ("SAckOK", b""), ("Timestamp", (rng.getrandbits(32), rng.getrandbits(32))),
                     ("NOP", None), ("WScale", 7)])
    elif kind == 1:
        p = Ether() / IP(src=src, dst=dst, options=ipopts) / TCP(
            sport=1234, dport=rng.randint(1, 65535), seq=rng.getrandbits(32), ack=rng.getrandbits(32),
            flags="PA") / Raw(bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 1400))))
    elif kind == 2:
        p = Ether() / IP(src=src, dst=dst, options=ipopts) / UDP(sport=rng.randint(1, 65535), dport=53) / Raw(
            bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 500))))
    elif kind == 3:
        p = Ether(dst="ff:ff:ff:ff:ff:ff") / ARP(psrc=src, pdst=dst, hwsrc="00:11:22:33:44:55")
    elif kind == 4:
        # A bare ACK padded to the 60-byte minimum as a driver sends it.
        p = Ether(raw(Ether() / IP(src=src, dst=dst) / TCP(flags="A", seq=5, ack=9)) + b"\0" * 6)
    elif kind == 5:
        frames.extend(fragment(Ether() / IP(src=src, dst=dst) / UDP(sport=7, dport=9) / Raw(b"f" * 3000),
                               fragsize=1000))
        continue
    else:
        p = Ether() / IP(src=src, dst=dst, options=ipopts) / TCP(
            flags="A", options=[("SAck", (1, 2, 3, 4)), ("NOP", None), ("NOP", None)]) / Raw(b"x" * 10)
    frames.append(p)
wrpcap(sys.argv[1], frames)
