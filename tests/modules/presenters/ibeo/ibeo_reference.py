#!/usr/bin/env python3
"""Ibeo LUX streams (scan and object messages, split, joined and garbled)
and what the parser must hold after them, decoded here independently.

usage: ibeo_reference.py SCENARIO OUT_DIR
Writes OUT_DIR/packets.bin (u32 length + chunk, repeated: the datagrams or
TCP reads, in order) and OUT_DIR/expected.json (positions, colours, objects,
buffered bytes).
"""
import json, math, random, struct, sys

F = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
MAGIC = b'\xaf\xfe\xc0\xc2'
FACTOR = 0.005
TWO_PI = 6.283185307179586


def message(dtype, body):
    return MAGIC + struct.pack('>IIBBHQ', 0, len(body), 0, 1, dtype, 0) + body


def scan(points, ticks=11520, yaw=0, pitch=0, mount=(0, 0, 0), announce=None):
    body = struct.pack('<HHHQQHhhHhhhhhhH', 1, 0, 0, 0, 0, ticks, -1000, 1000,
                       len(points) if announce is None else announce, yaw, pitch, 0, mount[0], mount[1], mount[2], 0)
    for layer, flags, angle, dist in points:
        body += struct.pack('<BBhHHH', layer, flags, angle, dist, 7, 0)
    return message(0x2202, body)


def scan_points(rng, n):
    return [(rng.randrange(4), rng.choice([0, 1, 2, 4, 8, 0x10, 0x0F, 0xF5]), rng.randrange(-2000, 2000),
             rng.randrange(100, 8000)) for _ in range(n)]


def expect_scan(points, ticks=11520, yaw=0, pitch=0, mount=(0, 0, 0), limit=None):
    pos, col = [], []
    off = [F(mount[0] * FACTOR), F(mount[2] * FACTOR), F(mount[1] * FACTOR)]
    y, p = yaw / ticks * TWO_PI, pitch / ticks * TWO_PI
    for k, (layer, flags, angle, dist) in enumerate(points[:limit]):
        a = angle / ticks * TWO_PI
        if abs(a) > TWO_PI:
            break
        th = a + y
        h = F(math.cos(p) * dist)
        pos += [F(F(h * math.sin(th) * FACTOR) + off[0]), F(F(math.sin(p) * dist * FACTOR) + off[1]),
                F(F(h * math.cos(th) * FACTOR) + off[2])]
        r = g = b = 0.0
        if flags & 4:
            r, g, b = 1.0, 0.4, 0.2
        if flags & 8:
            g += 0.8
        if flags & 2:
            g += 0.1; b += 0.08
        if flags & 1:
            g += 0.1; b += 0.1
        if flags & 0xF0:
            r += 0.4; g += 0.4; b += 0.8
        col += [r, g, b]
    return pos, col


def objects(objs):
    body = struct.pack('<QH', 0, len(objs))
    for o in objs:
        contour = o.get('contour', [(10, 20)])
        count = o.get('count', len(contour))
        body += struct.pack('<HHHH', o['id'], 5, 0, 0)
        body += struct.pack('<hh', *o['ref']) + struct.pack('<hh', 3, 4) + struct.pack('<hh', *o['closest'])
        body += struct.pack('<hh', 100, 200) + struct.pack('<HH', 30, 40)
        body += struct.pack('<hh', *o['box']) + struct.pack('<hh', *o['size']) + struct.pack('<h', o['orient'])
        body += struct.pack('<hh', -32768, 50) + struct.pack('<hh', 6, 7) + struct.pack('<hh', 8, 9)
        body += struct.pack('<HHHH', o['cls'], 11, 15, count)
        for c in contour:
            body += struct.pack('<hh', *c)
    return message(0x2221, body)


def obj(i, **kw):
    o = {'id': i, 'ref': (300, 400), 'closest': (-120, 90), 'box': (1000, -200), 'size': (180, 450),
         'orient': 9000, 'cls': 5}
    o.update(kw)
    return o


def expect_obj(o):
    contour = o.get('contour', [(10, 20)])
    return {'id': o['id'], 'ref': list(o['ref']), 'closest': list(o['closest']),
            'box': [o['box'][0] * FACTOR, o['box'][1] * FACTOR], 'size': [o['size'][0] * FACTOR, o['size'][1] * FACTOR],
            'orient': o['orient'], 'cls': o['cls'], 'contour': len(contour)}


def chunks(stream, sizes):
    out, at = [], 0
    for s in sizes:
        out.append(stream[at:at + s])
        at += s
    if at < len(stream):
        out.append(stream[at:])
    return out


def scenario(name, rng):
    e = {'positions': [], 'colours': [], 'objects': [], 'buffered': 0}
    pts = scan_points(rng, 40)
    if name == 'split':            # one scan over three reads
        s = scan(pts)
        e['positions'], e['colours'] = expect_scan(pts)
        return chunks(s, [30, 200]), e
    if name == 'joined':           # a scan and an object list in one datagram
        o = [obj(3), obj(4, contour=[(1, 2)] * 3), obj(9, count=0xFFFF)]
        e['positions'], e['colours'] = expect_scan(pts)
        e['objects'] = [expect_obj(x) for x in o]
        e['objects'][2]['contour'] = 1
        return [scan(pts) + objects(o)], e
    if name == 'garbage':          # 7 bytes before the message
        e['positions'], e['colours'] = expect_scan(pts)
        return [bytes(range(1, 8)) + scan(pts)], e
    if name == 'nomagic':          # 100 bytes without a magic word
        e['buffered'] = 4
        return [bytes(100)], e
    if name == 'short-points':     # says 10 points, holds 9
        p9 = scan_points(rng, 9)
        e['positions'], e['colours'] = expect_scan(p9)
        return [scan(p9, announce=10)], e
    if name == 'turn':             # angle ticks beyond a full turn stop the list
        p = pts[:5] + [(0, 0, 11600, 1000)] + pts[5:10]
        e['positions'], e['colours'] = expect_scan(p)
        return [scan(p)], e
    if name == 'two-scanners':     # each mounting keeps its latest scan
        pa, pb = scan_points(rng, 8), scan_points(rng, 5)
        ma, mb = (100, -50, 30), (-200, 0, 10)
        old = scan(scan_points(rng, 20), yaw=100, mount=ma)
        a_pos, a_col = expect_scan(pa, yaw=300, pitch=-40, mount=ma)
        b_pos, b_col = expect_scan(pb, mount=mb)
        # the table is ordered by scan key: z << 32 | y << 16 | x
        key = lambda m: (m[2] & 0xFFFF) << 32 | (m[1] & 0xFFFF) << 16 | (m[0] & 0xFFFF)
        first = [(a_pos, a_col), (b_pos, b_col)] if key(ma) < key(mb) else [(b_pos, b_col), (a_pos, a_col)]
        e['positions'] = first[0][0] + first[1][0]
        e['colours'] = first[0][1] + first[1][1]
        return [old, scan(pa, yaw=300, pitch=-40, mount=ma) + scan(pb, mount=mb)], e
    if name == 'empty-objects':    # an object list without objects empties the table
        return [objects([obj(1), obj(2)]), objects([])], e
    if name == 'five-metres':      # 2880 ticks of 11520 at 1000 cm: (5.0, 0, 0)
        e['positions'], e['colours'] = [5.0, 0.0, 0.0], [0.0, 0.0, 0.0]
        return [scan([(0, 0, 2880, 1000)])], e
    if name == 'huge-size':        # a header claiming 2 GiB: the next message is still read
        bad = MAGIC + struct.pack('>IIBBHQ', 0, 0x80000000, 0, 1, 0x2202, 0)
        e['positions'], e['colours'] = expect_scan(pts)
        return [bad + scan(pts)], e
    if name == 'not-followed':     # a message whose size points off the next magic is not decoded
        good = scan(pts)
        broken = bytearray(scan(scan_points(rng, 12)))
        struct.pack_into('>I', broken, 8, len(broken) - 24 - 10)   # says 10 bytes less than it holds
        e['positions'], e['colours'] = expect_scan(pts)
        return [bytes(broken) + good], e
    raise SystemExit('unknown scenario ' + name)


def main():
    name, out = sys.argv[1], sys.argv[2]
    parts, exp = scenario(name, random.Random(name))
    with open(out + '/packets.bin', 'wb') as f:
        for p in parts:
            f.write(struct.pack('<I', len(p)) + p)
    with open(out + '/expected.json', 'w') as f:
        json.dump(exp, f)


if __name__ == '__main__':
    main()
