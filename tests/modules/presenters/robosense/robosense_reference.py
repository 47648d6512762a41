#!/usr/bin/env python3
"""RoboSense RS-LiDAR-16/32 and BPearl packets (both headers, both tails) and
their independent decoding with the HDL reference's binning (1400 columns).

usage: robosense_reference.py SCENARIO COLOUR_MODE LIDAR_TYPE DIS_RES OUT_DIR
LIDAR_TYPE -1 takes the model byte, 3 forces BPearl; DIS_RES 1 is the 1 cm mode.
"""
import os, random, struct, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../lib/kylidarhdl'))
import hdl_reference as hdl  # noqa: E402

A16 = [-15, -13, -11, -9, -7, -5, -3, -1, 15, 13, 11, 9, 7, 5, 3, 1]
A32 = [-10.281, -6.424, 2.333, 3.333, 4.667, 7, 10.333, 15, 0.3509, 0, -0.333, -0.667, 1.6849, 1.333, 1, 0.6491,
       -25, -14.638, -7.8924, -5.407, -3.667, -4, -4.3152, -4.667, -2.333, -2.6491, -3, -3.333, -0.9642, -1.333,
       -1.6849, -2]
O32 = [731, 705, 695, -851, 657, -858, 695, -901, -899, -365, 159, 683, -901, -365, 168, 685, -842, -858, -845,
       -815, -884, -351, 178, 701, -875, -335, 188, 715, -870, -321, 203, 721]
AB = [89.5, 81.0625, 78.25, 72.625, 67, 61.375, 55.75, 50.125, 86.6875, 83.875, 75.4375, 69.8125, 64.1875, 58.5625,
      52.9375, 47.3125, 44.5, 38.875, 33.25, 27.625, 22, 16.375, 10.75, 5.125, 41.6875, 36.0625, 30.4375, 24.8125,
      19.1875, 13.5625, 7.9375, 2.3125]
T16A, T16B = hdl.table(A16, 0), hdl.table(A16, 16)
T32, TB = hdl.table(A32, 0, O32), hdl.table(AB, 0)
H1 = bytes([0x55, 0xAA, 0x05, 0x0A, 0x5A, 0xA5, 0x50, 0xA0])
H2 = bytes([0xA5, 0xFF, 0x00, 0x5A, 0x11, 0x11, 0x55, 0x55])
F = hdl.F


def block(az, rng, ident=b'\xff\xee', big=False):
    out = ident + struct.pack('>H', az)
    for _ in range(32):
        if rng.randrange(6) == 0:
            d = 0
        elif big and rng.randrange(5) == 0:
            d = 0xFFFF
        else:
            d = rng.randrange(100, 30000)
        out += struct.pack('>HB', d, rng.randrange(256))
    return out


def packet(blocks, model, header=H1, tail=b'\x00\xff'):
    return header + bytes(22) + bytes([model]) + bytes(11) + b''.join(blocks) + bytes(4) + tail


def accumulate(ref, blk, t, n, mask, div):
    for i in range(n):
        d, inten = struct.unpack_from('>HB', blk, 4 + 3 * (t['off'] + i))
        ref.acc[i][0] = F(ref.acc[i][0] + F((d & mask) / div))
        ref.acc[i][1] += inten


def feed(ref, pkt, lidar_type, div):
    if len(pkt) != 1248 or pkt[:8] not in (H1, H2):
        return
    model = lidar_type if lidar_type != -1 else pkt[30]
    if pkt[1246:1248] != b'\x00\xff' or model not in (0, 1, 2, 3):
        return
    blocks = [pkt[42 + 100 * b:142 + 100 * b] for b in range(12)]
    good = lambda blk: blk[:2] == b'\xff\xee' and struct.unpack_from('>H', blk, 2)[0] <= 36000
    if model in (0, 1):
        interval = 0
        for b, blk in enumerate(blocks):
            if not good(blk):
                continue
            az = struct.unpack_from('>H', blk, 2)[0]
            ref.rotation(az, T16A)
            accumulate(ref, blk, T16A, 16, 0x7FFF, F(20.0))
            second = True
            if b < 11:
                nxt = struct.unpack_from('>H', blocks[b + 1], 2)[0]
                if nxt > 36000:
                    second = False
                else:
                    interval = ((nxt + (hdl.NROT if nxt < az else 0)) - az) // 2
            if second:
                ref.rotation((az + interval) % hdl.NROT, T16B)
                accumulate(ref, blk, T16B, 16, 0x7FFF, F(20.0))
    else:
        t, mask = (T32, 0xFFFF) if model == 2 else (TB, 0x7FFF)
        for blk in blocks:
            if good(blk):
                ref.rotation(struct.unpack_from('>H', blk, 2)[0], t)
                accumulate(ref, blk, t, 32, mask, div)
    ref.keep(pkt)


def scenario(name, rng):
    model = {'rs16': 0, 'rs16-1': 1, 'rs32': 2, 'bpearl': 3, 'forced': 0}[name]
    step = 20 if model in (0, 1) else 18
    pkts, az = [], 35000
    for p in range(270):
        blocks = []
        for b in range(12):
            ident, a = b'\xff\xee', az
            if (p * 12 + b) % 37 == 11:
                ident = b'\xee\xff'
            if (p * 12 + b) % 41 == 7:
                a = 36005
            blocks.append(block(a, rng, ident, big=model >= 2))
            az = (az + step) % 36000
        pkts.append(packet(blocks, model, H2 if p % 2 else H1))
    # The interval edge: block 5 at 35990, block 6 at 10 (second firing at 36000).
    blocks = [block(a, rng) for a in (35890, 35910, 35930, 35950, 35970, 35990, 10, 30, 50, 70, 90, 110)]
    pkts.insert(3, packet(blocks, model))
    pkts[20] = pkts[20][:1246] + b'\x0f\xf0'     # second pattern: dropped silently
    pkts[22] = pkts[22][:1246] + b'\x12\x34'     # unknown tail
    pkts[24] = pkts[24][:1247]                   # short
    pkts[26] = b'\x00' * 8 + pkts[26][8:]        # no header
    pkts[28] = pkts[28][:30] + b'\x07' + pkts[28][31:]  # unknown model (decoded when forced)
    return pkts


def main():
    name, mode, lidar_type, dis_res, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    pkts = scenario(name, random.Random(name))
    ref = hdl.Ref(1400, mode)
    div = F(0.5) if dis_res == 1 else F(10.0)
    for p in pkts:
        feed(ref, p, lidar_type, div)
    hdl.write(out, pkts, ref)


if __name__ == '__main__':
    main()
