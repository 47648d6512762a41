#!/usr/bin/env python3
"""Velodyne HDL data packets for the parser tests, and an independent decoding
of the same bytes (column binning, rotation assembly, points and colours).

usage: hdl_reference.py SCENARIO COLOUR_MODE [COUNT [back]] OUT_DIR
(COUNT: decode the first COUNT packets only; back: only those a seek there replays)
Writes OUT_DIR/packets.bin (u32 little-endian length + payload, repeated) and
OUT_DIR/expected.json (rotation end, both arrays, last column, store size).
Single-precision arithmetic is emulated where the parser computes in float.
"""
import colorsys, json, math, random, struct, sys

F = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
NROT = 36001

HDL32 = [-30.67, -9.33, -29.33, -8, -28, -6.67, -26.67, -5.33, -25.33, -4, -24, -2.67, -22.67, -1.33,
         -21.33, 0, -20, 1.33, -18.67, 2.67, -17.33, 4, -16, 5.33, -14.67, 6.67, -13.33, 8, -12, 9.33,
         -10.67, 10.67]
VLP16 = [-15, 1, -13, 3, -11, 5, -9, 7, -7, 9, -5, 11, -3, 13, -1, 15]
PUCK = [-10, 0.67, -8.67, 2, -7.33, 3.33, -6, 4.67, -4.67, 6, -3.33, 7.33, -2, 8.67, -0.67, 10]


def quant(rgb):
    return [F(int(c * 255) / 255.0) for c in rgb]


PALETTE = [[0.0, 0.0, 0.0]] + [quant(colorsys.hsv_to_rgb((240 - 240 * j / 255) / 360.0, 1, 1)) for j in range(1, 256)]
HUES = [[0.0, 0.0, 0.0]] + [quant(colorsys.hsv_to_rgb((k / 10) / 360.0, 1, 1)) for k in range(1, 3600)]
ROT = [F(i * math.pi / 18000.5) for i in range(NROT)]
RSIN = [F(math.sin(a)) for a in [i * math.pi / 18000.5 for i in range(NROT)]]
RCOS = [F(math.cos(a)) for a in [i * math.pi / 18000.5 for i in range(NROT)]]


def table(angles, offset, azimuth=None):
    a32 = [F(a) for a in angles]
    return {'n': len(angles), 'off': offset, 'angles': a32, 'az': azimuth or [0] * len(angles),
            'sin': [F(math.sin(a * math.pi / 180)) for a in a32],
            'cos': [F(math.cos(a * math.pi / 180)) for a in a32]}


T_HDL32 = table(HDL32, 0)
T_VLP0, T_VLP1 = table(VLP16, 0), table(VLP16, 16)
T_PUCK0, T_PUCK1 = table(PUCK, 0), table(PUCK, 16)


def block(angle, returns, ident=0xEEFF):
    out = struct.pack('<HH', ident, angle)
    for d, i in returns:
        out += struct.pack('<HB', d, i)
    return out


def packet(blocks, word):
    return b''.join(blocks) + b'\0\0\0\0' + struct.pack('<H', word)


class Ref:
    def __init__(self, cols, mode):
        self.cols, self.mode = cols, mode
        self.pos = [0.0] * (cols * 120)
        self.col = [0.0] * (cols * 120)
        self.f, self.voff, self.ifac = F(0.05), F(0.314), 2
        self.scale = F(254.0 / (50.0 * 2))
        self.w = self.rot_end = self.firings = self.last_col = 0
        self.start = -1
        self.wrapped = False
        self.acc = [[0.0, 0] for _ in range(40)]
        self.store, self.fill = [], 0

    def rotation(self, angle, t):
        c = angle * self.cols // NROT
        first = False
        if self.start == -1:
            self.start, first = c, True
        if c != self.last_col and self.firings != 0:
            if not first and c < self.last_col:
                if self.wrapped:
                    self.start = c
                self.wrapped = True
            if self.wrapped and c >= self.start:
                self.wrapped = False
                for k in range(self.w, len(self.pos)):
                    self.pos[k] = self.col[k] = 0.0
                self.rot_end, self.w = self.w, 0
                self.store = self.store[:self.fill]
                self.fill = 0
            if t['n'] * 3 + self.w >= len(self.pos):
                self.w = 0
            for i in range(t['n']):
                d = F(self.acc[i][0] / self.firings)
                inten = self.acc[i][1] // self.firings
                if d == 0.0:
                    continue
                a = (angle + t['az'][i]) % NROT
                r = F(F(d * self.f) * t['cos'][i])
                self.pos[self.w:self.w + 3] = [F(-r * RSIN[a]), F(F(F(d * self.f) * t['sin'][i]) + self.voff),
                                               F(r * RCOS[a])]
                if self.mode == 0:
                    rgb = PALETTE[min(self.ifac * inten, 255)]
                elif self.mode == 1:
                    rgb = PALETTE[0] if inten == 0 else PALETTE[min(int(F(self.scale * d)) + 1, 255)]
                elif self.mode == 2:
                    rgb = PALETTE[0] if inten == 0 else PALETTE[(254 * i) // t['n'] + 1]
                else:
                    rgb = HUES[0] if inten == 0 else HUES[angle * 3600 // NROT]
                self.col[self.w:self.w + 3] = rgb
                self.w += 3
            self.acc = [[0.0, 0] for _ in range(40)]
            self.firings = 0
        self.last_col = c
        self.firings += 1

    def accumulate(self, blk, t):
        for i in range(t['n']):
            d, inten = struct.unpack_from('<HB', blk, 4 + 3 * (t['off'] + i))
            self.acc[i][0] = F(self.acc[i][0] + F(d / 100.0))
            self.acc[i][1] += inten

    def keep(self, pkt):
        if self.fill >= len(self.store):
            self.store.append(pkt)
        else:
            self.store[self.fill] = pkt
        self.fill += 1

    def feed(self, pkt):
        if len(pkt) != 1206:
            return
        word = struct.unpack_from('<H', pkt, 1204)[0]
        blocks = [pkt[100 * b:100 * b + 100] for b in range(12)]
        if word in (0x2137, 0x2138, 0x2837):
            for blk in blocks:
                ident, a = struct.unpack_from('<HH', blk)
                if ident != 0xEEFF or a > 36000:
                    continue
                self.rotation(a, T_HDL32)
                self.accumulate(blk, T_HDL32)
        elif word in (0x2237, 0x2238, 0x2437, 0x2438):
            t0, t1 = (T_VLP0, T_VLP1) if word >> 8 == 0x22 else (T_PUCK0, T_PUCK1)
            h = 0
            for b, blk in enumerate(blocks):
                ident, a = struct.unpack_from('<HH', blk)
                if ident != 0xEEFF or a > 36000:
                    continue
                self.rotation(a, t0)
                self.accumulate(blk, t0)
                if b < 11:
                    n = struct.unpack_from('<H', blocks[b + 1], 2)[0]
                    if n > 36000:
                        continue
                    if n < a:
                        n += NROT
                    h = (n - a) // 2
                self.rotation((a + h) % NROT, t1)
                self.accumulate(blk, t1)
        elif word not in (0x2139, 0x2239, 0x2439):
            return
        self.keep(pkt)


def returns(rng, n=32, zero_every=7):
    out = []
    for k in range(n):
        if rng.randrange(zero_every) == 0:
            out.append((0, rng.randrange(256)))
        else:
            out.append((rng.randrange(200, 20000), rng.randrange(0, 256)))
    return out


def spin(rng, word, step, count, start=0, bad=None):
    pkts, a = [], start
    for p in range(count):
        blocks = []
        for b in range(12):
            ident, ang = 0xEEFF, a % NROT
            if bad:
                ident, ang = bad(p, b, ident, ang)
            blocks.append(block(ang, returns(rng), ident))
            a = (a + step) % 36000
        pkts.append(packet(blocks, word))
    return pkts


def scenario(name, rng):
    if name == 'vlp16':        # 600 rpm: 40 hundredths per block, about 1.5 turns
        return spin(rng, 0x2237, 40, 115, start=12345)
    if name == 'vlp16long':    # about three turns: a reverse collection meets two wraps
        return spin(rng, 0x2237, 40, 230, start=12345)
    if name == 'puck':
        return spin(rng, 0x2438, 40, 100, start=35000)
    if name == 'hdl32':        # several firings per column: averaging
        return spin(rng, 0x2137, 17, 270, start=100)
    if name == 'vlp32c':
        return spin(rng, 0x2837, 23, 200, start=0)
    if name == 'rewrap':       # wraps, climbs short of the start column, wraps again: the start moves
        angles = list(range(18000, 36000, 150)) + list(range(0, 6000, 150)) + list(range(0, 30000, 150))
        pkts = []
        for p in range(len(angles) // 12):
            pkts.append(packet([block(a, returns(rng)) for a in angles[12 * p:12 * p + 12]], 0x2138))
        return pkts
    if name == 'mixed':        # bad identifiers, angle 36001, next angle out of range, dual and unknown words
        def bad(p, b, ident, ang):
            if (p * 12 + b) % 29 == 3:
                return 0xEEFE, ang
            if (p * 12 + b) % 31 == 5:
                return ident, 36001
            return ident, ang
        pkts = spin(rng, 0x2238, 40, 110, start=30000, bad=bad)
        pkts[7] = pkts[7][:1204] + struct.pack('<H', 0x2838)
        pkts[9] = pkts[9][:1204] + struct.pack('<H', 0x2139)
        pkts[11] = pkts[11][:1204] + struct.pack('<H', 0x2839)
        pkts[13] = pkts[13][:1205]
        return pkts
    raise SystemExit('unknown scenario ' + name)


def write(out, pkts, ref):
    with open(out + '/packets.bin', 'wb') as f:
        for p in pkts:
            f.write(struct.pack('<I', len(p)) + p)
    with open(out + '/expected.json', 'w') as f:
        json.dump({'rotation_end': ref.rot_end, 'positions': ref.pos, 'colours': ref.col,
                   'last_column': ref.last_col, 'store': len(ref.store), 'fill': ref.fill}, f)


def collect_back(pkts):
    # What a seek replays: going back from the newest packet, block by block
    # (11 down to 0), until the angle has risen twice (a rise going back is a
    # wrap) or the packets run out; the packet of the second rise is kept.
    last, wraps, kept = 36000, 0, []
    for pkt in reversed(pkts):
        for b in range(11, -1, -1):
            ang = struct.unpack_from('<H', pkt, 100 * b + 2)[0]
            if ang > last:
                wraps += 1
            last = ang
        kept.insert(0, pkt)
        if wraps >= 2:
            break
    return kept


def main():
    # name mode [count [back]] out: all packets are written; the decoding
    # covers the first count of them (all without count), with "back" only
    # those a seek after packet count - 1 collects going back.
    name, mode, out = sys.argv[1], int(sys.argv[2]), sys.argv[-1]
    pkts = scenario(name, random.Random(name))
    count = int(sys.argv[3]) if len(sys.argv) > 4 else len(pkts)
    fed = pkts[:count]
    if len(sys.argv) > 5 and sys.argv[4] == 'back':
        fed = collect_back(fed)
    ref = Ref(1200, mode)
    for p in fed:
        ref.feed(p)
    write(out, pkts, ref)


if __name__ == '__main__':
    main()
