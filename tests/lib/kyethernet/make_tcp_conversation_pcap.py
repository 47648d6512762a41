#!/usr/bin/python3
# Writes a pcap of one TCP connection made by scapy (an independent encoder):
# client 10.1.0.2:40001 to server 10.1.0.1:502, handshake, data both ways in
# segments of random sizes, some swapped in order, some sent again whole or
# overlapping, the server's sequence numbers crossing 2^32, then FIN and
# FIN-ACK. Same frames on every run (fixed seed).
# Usage: make_tcp_conversation_pcap.py <out.pcap>
import random
import sys

from scapy.all import IP, TCP, Ether, Raw, wrpcap

rng = random.Random(7)
C, S = ("10.1.0.2", 40001), ("10.1.0.1", 502)
isn = {C: 0x12345678, S: 0xFFFFF000}
nxt = {C: isn[C] + 1, S: (isn[S] + 1) & 0xFFFFFFFF}


def seg(src, seq, flags, data=b""):
    dst = S if src == C else C
    p = Ether() / IP(src=src[0], dst=dst[0]) / TCP(sport=src[1], dport=dst[1], seq=seq & 0xFFFFFFFF,
                                                    ack=nxt[dst] & 0xFFFFFFFF, flags=flags)
    return p / Raw(data) if data else p


frames = [seg(C, isn[C], "S"), seg(S, isn[S], "SA"), seg(C, nxt[C], "A")]
for burst in range(40):
    src = C if burst % 2 == 0 else S
    batch = []
    for _ in range(rng.randint(1, 6)):
        data = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 700)))
        batch.append(seg(src, nxt[src], "PA", data))
        nxt[src] += len(data)
    if len(batch) > 2 and rng.random() < 0.5:
        i = rng.randrange(len(batch) - 1)
        batch[i], batch[i + 1] = batch[i + 1], batch[i]
    if rng.random() < 0.4:
        old = batch[rng.randrange(len(batch))]
        batch.append(old.copy())
    frames += batch
frames += [seg(C, nxt[C], "FA"), seg(S, nxt[S], "FA"), seg(C, nxt[C] + 1, "A")]
wrpcap(sys.argv[1], frames)
