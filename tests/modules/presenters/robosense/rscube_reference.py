#!/usr/bin/env python3
"""RS-Cube perception datagrams: point clouds as float records, objects and
attention objects encoded by python3-protobuf from the plug-in's own schema
file (compiled here by protoc), cut into fragments; and what the parser must
hold afterwards.

usage: rscube_reference.py SCENARIO OUT_DIR
Writes OUT_DIR/packets.bin (u32 length + datagram, repeated) and
OUT_DIR/expected.json (positions, colours, objects, attention objects).
"""
import importlib, json, math, os, random, struct, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../lib/kylidarhdl'))
import hdl_reference as hdl  # noqa: E402

PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                         '../../../../application/modules/presenters/robosense/proto')
F = hdl.F


def schema():
    out = tempfile.mkdtemp()
    subprocess.check_call(['protoc', '-I', PROTO_DIR, '--python_out=' + out,
                           os.path.join(PROTO_DIR, 'Proto_msg.Percept.proto')])
    sys.path.insert(0, out)
    return importlib.import_module('Proto_msg.Percept_pb2')


def header(mtype, frame, total, frag):
    return bytes(10) + struct.pack('<H', mtype) + bytes(4) + struct.pack('<III', frame, total, frag) + bytes(12)


def fragments(mtype, frame, payload, sizes, claimed=None):
    out, at = [], 0
    for k, s in enumerate(sizes):
        part = payload[at:at + s]
        at += s
        out.append(header(mtype, frame, len(payload), claimed if claimed is not None else len(part)) + part)
    return out


def cloud(rng, n, extra=b''):
    # Joined once at the end: appending to bytes copies the whole cloud per
    # record, quadratic (tens of seconds for the 65,000-record cloud).
    recs = []
    for _ in range(n):
        x, y, z, i = (F(rng.uniform(-50, 50)), F(rng.uniform(-50, 50)), F(rng.uniform(-3, 3)),
                      F(rng.uniform(0, 200)))
        recs.append(struct.pack('<ffff', x, y, z, i))
    return b''.join(recs) + extra


def palette_index(i):
    """Entry of intensity i at the default factor 2: NaN and values below 1/2
    give entry 0, values of 127.5 and more entry 255."""
    scaled = F(2.0 * i)
    if math.isnan(scaled) or scaled <= 0:
        return 0
    return 255 if scaled >= 255 else int(scaled)


def expect_cloud(recs, limit=60000):
    pos, col = [], []
    for k in range(min(len(recs) // 16, limit)):
        x, y, z, i = struct.unpack_from('<ffff', recs, 16 * k)
        pos += [-x, z, y]
        col += hdl.PALETTE[palette_index(i)]
    return pos, col


def obj(pb, tracker, otype=3, center=(1.0, 2.0, 0.5), size=(4.0, 1.8, 1.5), direction=(1.0, 0.0, 0.0)):
    o = pb.Object()
    o.device_id = 7
    c = o.core_infos
    c.tracker_id = tracker
    c.priority_id = tracker * 10
    c.type = otype
    c.existence_confidence = 0.75
    c.center.data.extend(center)
    c.size.data.extend(size)
    c.direction.data.extend(direction)
    c.age = 3.5
    return o.SerializeToString()


def info(tracker, otype=3, center=(1.0, 2.0, 0.5), size=(4.0, 1.8, 1.5), direction=(1.0, 0.0, 0.0)):
    three = lambda v: [-F(v[0]), F(v[1]), F(v[2])] if len(v) == 3 else [0.0, 0.0, 0.0]
    return {'tracker_id': tracker, 'priority_id': tracker * 10, 'object_type': otype, 'existence_confidence': F(0.75),
            'center': three(center), 'size': three(size), 'direction': three(direction),
            'direction_angle': math.atan2(F(direction[1]), F(direction[0])) if len(direction) == 3 else 0.0}


def object_frame(pb, mtype, frame, objects, drop_last=False):
    payloads = [obj(pb, *o) if isinstance(o, tuple) else obj(pb, o) for o in objects]
    total = sum(len(p) for p in payloads)
    dgrams = [header(mtype, frame, total, len(p)) + p for p in payloads]
    return dgrams[:-1] if drop_last else dgrams


def scenario(name, pb, rng):
    exp = {'positions': [], 'colours': [], 'objects': [], 'attention': []}
    if name == 'cloud3':          # 2500 bytes in 1000 + 1000 + 500: 156 records and 4 spare bytes
        recs = cloud(rng, 156, b'\x01\x02\x03\x04')
        d = fragments(16, 5, recs, [1000, 1000, 500])
        exp['positions'], exp['colours'] = expect_cloud(recs)
        return d, exp
    if name == 'cloud-lying':     # fragment lengths claim 10 bytes: counted by what arrives
        recs = cloud(rng, 125)
        d = fragments(16, 9, recs, [1000, 1000], claimed=10)
        exp['positions'], exp['colours'] = expect_cloud(recs)
        return d, exp
    if name == 'cloud-interrupted':  # a whole cloud drops a half-joined one
        half = cloud(rng, 100)
        whole = cloud(rng, 40)
        d = fragments(16, 11, half, [800]) + [header(16, 12, len(whole), len(whole)) + whole]
        exp['positions'], exp['colours'] = expect_cloud(whole)
        return d, exp
    if name == 'cloud-big':       # 65,000 records (under 1 MiB) keep their first 60,000
        recs = cloud(rng, 65000)
        d = fragments(16, 21, recs, [60000] * (len(recs) // 60000) + [len(recs) % 60000])
        exp['positions'], exp['colours'] = expect_cloud(recs)
        return d, exp
    if name == 'cloud-odd-intensity':  # intensities no sensor sends: NaN, infinities, beyond int
        odd = [float('nan'), float('inf'), float('-inf'), -1.0, 1e30, -1e30, 3e9, 127.4, 127.6, 0.4, 0.6]
        recs = b''.join(struct.pack('<ffff', k + 1.0, 1.0, 2.0, i) for k, i in enumerate(odd))
        d = [header(16, 30, len(recs), len(recs)) + recs]
        exp['positions'], exp['colours'] = expect_cloud(recs)
        return d, exp
    if name == 'objects':
        d = object_frame(pb, 0, 1, [1, 2, 3])
        d += object_frame(pb, 0, 2, [(1, 1, (5.0, 6.0)), -1, (3, 4, (1.0, 2.0, 3.0), (4.0, 1.8, 1.5), (1.0, 1.0, 0.0))])
        d += object_frame(pb, 2, 3, [8, 9])
        d += object_frame(pb, 0, 4, [5, 6], drop_last=True)   # last fragment lost: 1 and 3 stay
        exp['objects'] = [info(1, 1, (5.0, 6.0)),
                          info(3, 4, (1.0, 2.0, 3.0), (4.0, 1.8, 1.5), (1.0, 1.0, 0.0)), info(5)]
        exp['attention'] = [info(8), info(9)]
        return d, exp
    raise SystemExit('unknown scenario ' + name)


def main():
    name, out = sys.argv[1], sys.argv[2]
    pb = schema()
    dgrams, exp = scenario(name, pb, random.Random(name))
    with open(out + '/packets.bin', 'wb') as f:
        for p in dgrams:
            f.write(struct.pack('<I', len(p)) + p)
    with open(out + '/expected.json', 'w') as f:
        json.dump(exp, f)


if __name__ == '__main__':
    main()
