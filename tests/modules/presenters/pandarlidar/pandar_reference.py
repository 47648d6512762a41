#!/usr/bin/env python3
"""Pandar 40-laser data packets and their independent decoding (the HDL
reference's binning with the Pandar table and block pairing).

usage: pandar_reference.py SCENARIO COLOUR_MODE OUT_DIR  (files as hdl_reference.py)
"""
import os, random, struct, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../lib/kylidarhdl'))
import hdl_reference as hdl  # noqa: E402

ANGLES = [7, 6, 5, 4, 3, 2, 1.67, 1.33, 1, 0.67, 0.33, 0, -0.33, -0.67, -1, -1.33, -1.67, -2, -2.33, -2.67,
          -3, -3.33, -3.67, -4, -4.33, -4.67, -5, -5.33, -5.67, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16]
OFFSETS = [0, 0, 0, 0, -250, -250, 250, -500, -250, 250, -500, -250, -250, -500, 0, 250, -500, 0, 500, -250,
           0, 500, -250, 0, 500, -250, 250, 500, -250, 250, 250, 250, 0, 0, 0, 0, -250, -250, -250, -250]
T = hdl.table(ANGLES, 0, OFFSETS)


def block(angle, rng, ident=0xEEFF):
    out = struct.pack('<HH', ident, angle)
    for _ in range(40):
        d = 0 if rng.randrange(6) == 0 else rng.randrange(200, 20000)
        out += struct.pack('<HB', d, rng.randrange(256))
    return out


def packet(blocks, mode, factory, size=1262):
    body = b''.join(blocks) + bytes(14) + bytes([mode, factory])
    return body + bytes(size - len(body))


def feed(ref, pkt):
    if len(pkt) < 1256:
        return
    mode, factory = pkt[1254], pkt[1255]
    if factory not in (0x42, 0x43) or mode not in (0x37, 0x38, 0x39):
        return
    blocks = [pkt[124 * b:124 * b + 124] for b in range(10)]
    good = lambda blk: struct.unpack_from('<H', blk)[0] == 0xEEFF and struct.unpack_from('<H', blk, 2)[0] <= 36000

    def draw(blk):
        a = struct.unpack_from('<H', blk, 2)[0]
        ref.rotation(a, T)
        ref.accumulate(blk, T)
    if mode != 0x39:
        for blk in blocks:
            if good(blk):
                draw(blk)
    else:
        b = 0
        while b < 10:
            if not good(blocks[b]):
                b += 1
                continue
            if b + 1 >= 10:
                break
            if good(blocks[b + 1]):
                draw(blocks[b + 1])
            b += 2
    ref.keep(pkt)


def scenario(name, rng):
    pkts, a = [], 0
    dual = name.startswith('dual')
    for p in range(130 if not dual else 260):
        blocks = []
        for b in range(10):
            ident, ang = 0xEEFF, a
            if name == 'dual-bad' and (p * 10 + b) % 23 == 4:
                ident = 0x1234
            if name == 'single-bad' and (p * 10 + b) % 19 == 2:
                ang = 36001
            blocks.append(block(ang, rng, ident))
            if not dual or b % 2 == 1:
                a = (a + 55) % 36000
        mode = 0x39 if dual else (0x37 if p % 2 else 0x38)
        pkts.append(packet(blocks, mode, 0x42 if p % 3 else 0x43))
    if name == 'single-bad':
        pkts[5] = pkts[5][:1255] + b'\x41' + pkts[5][1256:]
        pkts[6] = pkts[6][:1254] + b'\x36' + pkts[6][1255:]
        pkts[8] = pkts[8][:1250]
    return pkts


def main():
    name, mode, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    pkts = scenario(name, random.Random(name))
    ref = hdl.Ref(1200, mode)
    for p in pkts:
        feed(ref, p)
    hdl.write(out, pkts, ref)


if __name__ == '__main__':
    main()
