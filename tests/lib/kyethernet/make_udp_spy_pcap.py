#!/usr/bin/python3
# Writes a pcap of Ethernet frames made by scapy (an independent encoder) for
# the UDP spy tests: datagrams both ways between 10.0.0.2:2368 and two peers,
# one to another port, one between two other hosts, a TCP segment and an ARP
# request (not UDP), a datagram whose UDP length claims more bytes than the
# frame holds, an empty datagram, and both ways between a client and a
# server on one host.
# Usage: make_udp_spy_pcap.py <out.pcap>
import sys

from scapy.all import ARP, IP, TCP, UDP, Ether, Raw, raw, wrpcap


def udp(src, sport, dst, dport, data):
    return Ether() / IP(src=src, dst=dst) / UDP(sport=sport, dport=dport) / Raw(data)


frames = [
    udp("10.0.0.1", 5000, "10.0.0.2", 2368, b"a0"),
    udp("10.0.0.2", 2368, "10.0.0.1", 5000, b"b1"),
    udp("10.0.0.3", 6000, "10.0.0.2", 2368, b"c2"),
    udp("10.0.0.2", 2368, "10.0.0.3", 6000, b"d3"),
    udp("10.0.0.1", 5000, "10.0.0.2", 9999, b"e4"),
    udp("10.0.0.4", 7000, "10.0.0.5", 8000, b"f5"),
    Ether() / IP(src="10.0.0.1", dst="10.0.0.2") / TCP(sport=5000, dport=2368) / Raw(b"tcp"),
    Ether(dst="ff:ff:ff:ff:ff:ff") / ARP(psrc="10.0.0.1", pdst="10.0.0.2"),
    # UDP length 100, 50 payload bytes present.
    Ether(raw(Ether() / IP(src="10.0.0.1", dst="10.0.0.2") / UDP(sport=5000, dport=2368, len=100) / Raw(b"t" * 50))),
    Ether() / IP(src="10.0.0.2", dst="10.0.0.1") / UDP(sport=2368, dport=5000),
    # Client and server on one host: only the ports tell them apart.
    udp("127.0.0.1", 5000, "127.0.0.1", 2368, b"g10"),
    udp("127.0.0.1", 2368, "127.0.0.1", 5000, b"h11"),
]
wrpcap(sys.argv[1], frames)
