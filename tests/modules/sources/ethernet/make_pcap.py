#!/usr/bin/python3
# Writes the pcap file the Ethernet import and export tests read: frames
# crafted with scapy (an independent writer), one of each case the
# decoders and the pcap reading must get right. Usage: make_pcap.py <out.pcap>
import sys
from decimal import Decimal

from scapy.layers.inet import IPOption_Router_Alert
from scapy.all import ARP, Dot1Q, Ether, IP, Padding, Raw, TCP, UDP, wrpcap

A = "02:00:00:00:00:01"
B = "02:00:00:00:00:02"


def eth():
    return Ether(src=A, dst=B)


frames = [
    # SYN with MSS, SACK permitted, time stamps, NOP and window scale.
    eth() / IP(src="10.0.0.1", dst="10.0.0.2") / TCP(sport=1025, dport=80, flags="S", seq=4000000000,
        options=[("MSS", 1460), ("SAckOK", b""), ("Timestamp", (123456, 0)), ("NOP", None), ("WScale", 7)]),
    # ACK with two SACK blocks.
    eth() / IP(src="10.0.0.2", dst="10.0.0.1") / TCP(sport=80, dport=1025, flags="A", seq=17, ack=4000000001,
        options=[("NOP", None), ("NOP", None), ("SAck", (100, 200, 300, 400))]),
    # TCP MD5 signature (kind 19) and user timeout (kind 28), with payload.
    eth() / IP(src="10.0.0.1", dst="10.0.0.2") / TCP(sport=1025, dport=80, flags="PA", seq=1, ack=2,
        options=[(19, bytes(range(16))), (28, b"\x80\x05"), ("NOP", None), ("NOP", None)]) / Raw(b"GET / HTTP/1.0\r\n\r\n"),
    # IPv4 header with an option (router alert): 24 bytes.
    eth() / IP(src="192.168.1.1", dst="224.0.0.22", options=[IPOption_Router_Alert()]) / UDP(sport=5000, dport=5001) / Raw(b"opt"),
    # A later fragment: offset 185 (1480 bytes), its bytes are no UDP header.
    eth() / IP(src="10.1.1.1", dst="10.1.1.2", proto=17, frag=185, id=77) / Raw(bytes(range(40))),
    # ARP request without padding (42 bytes) and with it (60 bytes).
    Ether(src=A, dst="ff:ff:ff:ff:ff:ff") / ARP(op=1, hwsrc=A, psrc="10.0.0.1", pdst="10.0.0.2"),
    Ether(src=A, dst="ff:ff:ff:ff:ff:ff") / ARP(op=1, hwsrc=A, psrc="10.0.0.1", pdst="10.0.0.3") / Padding(b"\0" * 18),
    # ARP reply.
    Ether(src=B, dst=A) / ARP(op=2, hwsrc=B, psrc="10.0.0.2", hwdst=A, pdst="10.0.0.1") / Padding(b"\0" * 18),
    # Pure ACK padded to 60 bytes.
    eth() / IP(src="10.0.0.2", dst="10.0.0.1") / TCP(sport=80, dport=1025, flags="A", seq=5, ack=6) / Padding(b"\0" * 6),
    # 802.1Q tag around an experimental EtherType: named, not looked into.
    eth() / Dot1Q(vlan=5, type=0x88B5) / Raw(b"vlan payload"),
    # UDP datagram.
    eth() / IP(src="127.0.0.1", dst="127.0.0.1") / UDP(sport=40000, dport=40001) / Raw(b"hello udp"),
    # A 1514-byte segment of which 96 bytes were captured.
    eth() / IP(src="10.0.0.1", dst="10.0.0.2") / TCP(sport=1025, dport=80, flags="A", seq=99, ack=100) / Raw(b"x" * 1460),
]

start = Decimal("1700000000.250000")
for i, f in enumerate(frames):
    f.time = start + Decimal(i) * Decimal("0.001001")
last = frames[-1]
wire = len(bytes(last))
truncated = Ether(bytes(last)[:96])
truncated.time = last.time
truncated.wirelen = wire
frames[-1] = truncated

wrpcap(sys.argv[1], frames)
