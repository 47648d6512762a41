#!/usr/bin/python3
# Writes lidar packets (length-prefixed, as the references write them) into a
# pcap as scapy builds the frames: UDP from the sensor 10.0.0.9:2368 to the
# host 10.0.0.2:2368, the first at 1700000000 s, then every step_us.
# Usage: lidar_pcap.py <packets.bin> <step_us> <out.pcap>
import struct
import sys

from scapy.all import IP, UDP, Ether, Raw, wrpcap

data = open(sys.argv[1], 'rb').read()
step = int(sys.argv[2])
frames, at, i = [], 0, 0
while at < len(data):
    n = struct.unpack_from('<I', data, at)[0]
    f = Ether() / IP(src='10.0.0.9', dst='10.0.0.2') / UDP(sport=2368, dport=2368) / Raw(data[at + 4:at + 4 + n])
    f.time = 1700000000 + i * step / 1e6
    frames.append(f)
    at += 4 + n
    i += 1
wrpcap(sys.argv[3], frames)
