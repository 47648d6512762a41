#!/usr/bin/python3
# Writes a pcap of one TCP connection, made by scapy (an independent
# encoder), in the course a spy has to cope with: client 10.1.0.2:40001,
# server 10.1.0.1:502. Prints as JSON what the two applications sent
# ("c2s", "s2c": hex of the whole stream of each direction) and the bytes of
# segments that never reach the capture ("lost": per direction a list of
# [stream offset, size]). Same frames on every run (fixed seed), 1 ms apart
# from 1700000000.25 s.
# Usage: make_tcp_spy_cases_pcap.py <case> <out.pcap>
#   basic       handshake, data both ways, FIN, FIN-ACK, final ACK
#   rst         handshake, data both ways, RST from the server
#   retransmit  SYN and SYN-ACK each sent twice, then as basic
#   order132    the server's segments 1, 3, 2
#   ahead130    the server's first segment lost, 130 segments after it
#   midstream   no handshake: the capture starts inside the connection
#   wrap        both sequence numbers cross 2^32
#   lost        the client's second of four segments lost
#   early       as basic, but only the SYN at 1700000000.25 s: the other
#               frames 1 ms apart from 1699999999.501 s (before the first
#               frame's second), the sixth 0.1 s earlier than the fifth
import json
import random
import sys

from scapy.all import IP, TCP, Ether, Raw, wrpcap

case, out = sys.argv[1], sys.argv[2]
rng = random.Random(11)
C, S = ("10.1.0.2", 40001), ("10.1.0.1", 502)
isn = {C: 0x12345678, S: 0x0BADF00D}
if case == "wrap":
    isn = {C: 0xFFFFFF00, S: 0xFFFFF000}
nxt = {C: isn[C] + 1, S: isn[S] + 1}
sent = {C: b"", S: b""}
lost = {C: [], S: []}


def seg(src, seq, flags, data=b""):
    dst = S if src == C else C
    p = Ether() / IP(src=src[0], dst=dst[0]) / TCP(sport=src[1], dport=dst[1], seq=seq & 0xFFFFFFFF,
                                                    ack=nxt[dst] & 0xFFFFFFFF, flags=flags)
    return p / Raw(data) if data else p


def data(src, size=None):
    """The next segment of src's stream (sent by the application)."""
    payload = bytes(rng.getrandbits(8) for _ in range(size or rng.randint(1, 600)))
    p = seg(src, nxt[src], "PA", payload)
    sent[src] += payload
    nxt[src] += len(payload)
    return p


def handshake(twice=False):
    syn, synack = seg(C, isn[C], "S"), seg(S, isn[S], "SA")
    frames = [syn, syn.copy()] if twice else [syn]
    frames += [synack, synack.copy()] if twice else [synack]
    return frames + [seg(C, nxt[C], "A")]


def close():
    fin = seg(C, nxt[C], "FA")
    nxt[C] += 1
    finack = seg(S, nxt[S], "FA")
    nxt[S] += 1
    return [fin, finack, seg(C, nxt[C], "A")]


frames = []
if case in ("basic", "rst", "retransmit", "wrap", "early"):
    frames += handshake(twice=case == "retransmit")
    for _ in range(6 if case == "wrap" else 3):
        frames += [data(C, 900 if case == "wrap" else None), data(S, 900 if case == "wrap" else None)]
    if case == "rst":
        frames.append(seg(S, nxt[S], "RA"))
    else:
        frames += close()
elif case == "order132":
    frames += handshake() + [data(C)]
    one = data(S)
    two = data(S)
    three = data(S)
    frames += [one, three, two] + close()
elif case == "ahead130":
    frames += handshake() + [data(C)]
    start = len(sent[S])
    data(S, 300)  # never captured
    lost[S].append([start, 300])
    frames += [data(S, 40) for _ in range(130)] + close()
elif case == "midstream":
    # The connection has carried bytes before the capture starts.
    nxt[C] += 5000
    nxt[S] += 7000
    frames += [data(S), data(C), data(S), data(C)] + close()
elif case == "lost":
    frames += handshake() + [data(C), data(S)]
    frames.append(data(C))
    start = len(sent[C])
    data(C, 200)  # never captured
    lost[C].append([start, 200])
    frames += [data(C), data(C), data(S)] + close()
else:
    sys.exit("unknown case " + case)

for i, p in enumerate(frames):
    p.time = 1700000000.25 + i / 1000
    if case == "early" and i > 0:
        p.time = 1699999999.5 + i / 1000 - (0.1 if i == 5 else 0)
wrpcap(out, frames)
print(json.dumps({"c2s": sent[C].hex(), "s2c": sent[S].hex(), "lost": {"c2s": lost[C], "s2c": lost[S]}}))
