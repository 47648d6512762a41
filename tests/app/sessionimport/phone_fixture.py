#!/usr/bin/python3
"""Writes and reads the fixtures of the phone-session tests (Python's gzip,
struct and wave, python-can 4.1, Debian's ffmpeg).

  phone_fixture.py write DIR EXPR
      evaluates EXPR, a Python list of calls of the writers below, in DIR
      (made when missing); prints the JSON list of the CAN frames the logs
      hold with the session times the converter must give them.
  phone_fixture.py asc ASC EXPECTED
      reads ASC with python-can's ASCReader; prints "equal N" when its data
      frames are those of EXPECTED (JSON as printed by write) at their
      times, else the first difference.
  phone_fixture.py csvvalues VALUES
      VALUES (JSON list of numbers) as single-precision floats formatted
      with %.6g, joined by ";".
  phone_fixture.py video DIR NAME RATE FRAMES [FRAME_MS | select=EXPR]
      a 64x48 H.264 video DIR/NAME of FRAMES frames, frame n with the
      brightness 16 + 20 (n mod 10) (geq: steps the encoder keeps apart), RATE (a fraction) declared, FRAME_MS apart
      (default 1/RATE); with select=EXPR an MP4 of the frames of a RATE
      source whose number passes ffmpeg's select EXPR, each at its own
      time (a rate that varies, dropped frames).
  phone_fixture.py probe FILE
      "codec RATE FRAMES" of FILE by ffprobe, then the mean brightness of
      every frame by ffmpeg's signalstats as a frame number modulo 10,
      (mean - 16) / 20 rounded.
"""
import gzip
import json
import struct
import subprocess
import sys
import wave
import os

_frames = []
_dir = ["."]


def _path(name):
    return os.path.join(_dir[0], name)


def frame(wall_ns, device_us, ident, data=b"", flags=0, length=None):
    """One CAN record; ident with bit 31 for an extended identifier."""
    return (wall_ns, device_us, flags, ident, len(data) if length is None else length, bytes(data))


def can(n, version, frames, start_ns=0, raw_version=None):
    """canN.log.gz; version 0 is big-endian without a start field."""
    big = version == 0
    end = ">" if big else "<"
    out = struct.pack("<i", version if raw_version is None else raw_version)
    if version in (1, 2):
        out += struct.pack("<q", start_ns)
    first = None
    for wall, dev, flags, ident, length, data in frames:
        out += struct.pack(end + "qqhIb", wall, dev, flags, ident & 0xffffffff, length if length < 128 else length - 256)
        out += (data + bytes(8))[:8]
        if length > 8:
            break
        if first is None:
            start = start_ns if version in (1, 2) else wall
            first = (int((wall - start) / 1000), dev)
        t = first[0] + (dev - first[1])
        _frames.append({"t": t, "ch": n, "id": ident & 0x7fffffff, "ext": bool(ident & 0x80000000),
                        "err": bool(flags & 1), "data": data[:length].hex()})
    with gzip.open(_path("can%d.log.gz" % n), "wb") as f:
        f.write(out)


def cam(version, records, start_ms=0):
    out = struct.pack("<i", version)
    if version == 1:
        out += struct.pack("<q", start_ms)
    for camera, ms, value in records:
        out += struct.pack("<bqH", camera, ms, value)
    with gzip.open(_path("cam.log.gz"), "wb") as f:
        f.write(out)


def sat(azimuth, elevation, signal, prn):
    return struct.pack(">fffib", azimuth, elevation, signal, prn, 0)


def loc(wall_ns, lat, lon, alt=100.0, bearing=90.0, speed=10.0, utc_ms=1580472005000, fix=1, sats=()):
    return struct.pack("<i", len(sats)) + b"".join(sats) + struct.pack(
        ">bfffdddqqq", fix, 0.0, bearing, speed, alt, lat, lon, utc_ms, wall_ns, 0)


def locations(records, start_ns=0, version=2, tail=b""):
    out = struct.pack("<iqq", version, start_ns, 0) + b"".join(records) + tail
    with gzip.open(_path("locations.log.gz"), "wb") as f:
        f.write(out)


def sensors(version, descriptions, readings, start_ns=0):
    """descriptions: (type, name, vendor); readings: (type, ns, accuracy,
    values)."""
    out = struct.pack("<i", version)
    if version >= 1:
        out += struct.pack("<q", start_ns)
    out += struct.pack("<i", len(descriptions))
    for t, name, vendor in descriptions:
        n = name.encode()
        v = vendor.encode()
        out += struct.pack("<ii", t, len(n)) + n + struct.pack("<i", len(v)) + v + bytes(20)
    for t, ns, acc, values in readings:
        out += struct.pack("<iq", t, ns)
        if version >= 2:
            out += struct.pack("<q", 0)
        out += struct.pack("<ii", acc, len(values)) + struct.pack("<%df" % len(values), *values)
    with gzip.open(_path("sensors.log.gz"), "wb") as f:
        f.write(out)


def sound(name="sound.wav", frames=800):
    with wave.open(_path(name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(bytes((i * 7) & 0xff for i in range(2 * frames)))


def raw(name, data):
    with open(_path(name), "wb") as f:
        f.write(data)


def cut(name, keep=0.5):
    """Keeps the first `keep` of a written file (a log cut short)."""
    with open(_path(name), "rb") as f:
        data = f.read()
    raw(name, data[:int(len(data) * keep)])


def gz(name, data):
    """A whole gzip stream of exactly `data`."""
    with gzip.open(_path(name), "wb") as f:
        f.write(data)


def link(name, target):
    """A symbolic link `name` in the session directory to `target`."""
    os.symlink(target, _path(name))


def metadata(name="trip", comment="", year=2020, month=0, day=31, hour=12, minute=0, second=5, length=None,
             start_offset=None, video_offset=None, fmt=None, version=None, build=None, logfiles=(),
             bookmarks=(), prolog=""):
    """Pelkora.session; month counts from 0 unless version (desktop) is set."""
    attrs = {"name": name, "comment": comment}
    for key, value in (("time_length_in_us", length), ("start_time_offset_in_us", start_offset),
                       ("video_start_offset_in_us", video_offset), ("session_format_version", fmt),
                       ("pelkora_version", version), ("pelkora_build_number", build)):
        if value is not None:
            attrs[key] = str(value)
    text = prolog + "<PelkoraSession><SessionData %s/>" % " ".join('%s="%s"' % kv for kv in attrs.items())
    text += '<DateTime year="%d" month="%d" day="%d" hour="%d" minute="%d" second="%d"/>' % (
        year, month, day, hour, minute, second)
    for lf in logfiles:
        text += "<LogFile %s/>" % " ".join('%s="%s"' % kv for kv in lf.items())
    for position, note in bookmarks:
        text += '<Bookmark position="%d" text="%s"/>' % (position, note)
    text += "</PelkoraSession>"
    raw("Pelkora.session", text.encode())


def cmd_write(d, expr):
    os.makedirs(d, exist_ok=True)
    _dir[0] = d
    eval(expr)
    print(json.dumps(_frames))


def cmd_asc(asc, expected_path):
    import can as pycan
    expected = json.load(open(expected_path))
    frames = [m for m in pycan.ASCReader(asc) if m.arbitration_id < 0xC0000000 or m.is_error_frame]
    if len(frames) != len(expected):
        print("count %d != %d" % (len(frames), len(expected)))
        return
    for e, m in zip(sorted(expected, key=lambda e: e["t"]), frames):
        seen = {"t": round(m.timestamp * 1e6), "id": m.arbitration_id, "ext": bool(m.is_extended_id),
                "err": bool(m.is_error_frame), "data": bytes(m.data).hex()}
        want = {k: e[k] for k in seen}
        if m.is_error_frame:
            seen["id"] = want["id"] = 0
            seen["ext"] = want["ext"]
            seen["data"] = want["data"]
        if seen != want:
            print("differs: %s != %s" % (seen, want))
            return
    print("equal %d" % len(expected))


def cmd_csvvalues(values):
    print(";".join("%.6g" % struct.unpack("<f", struct.pack("<f", v))[0] for v in json.loads(values)))


def cmd_video(d, name, rate, frames, timing=None):
    """Frame n has the brightness 16 + 20 (n mod 10). Without timing the frames are
    1/rate apart in an MP4; with a number they are that many ms apart in a
    Matroska stream whose declared rate is rate (its default duration);
    with "select=EXPR" they are the frames of a rate source that pass
    EXPR, at their own times in an MP4."""
    os.makedirs(d, exist_ok=True)
    select = timing[len("select="):] if timing and timing.startswith("select=") else None
    frame_ms = timing if timing and not select else None
    source_rate = "1000/%s" % frame_ms if frame_ms else rate
    chain = "geq=lum='16+20*mod(N,10)':cb=128:cr=128"
    if select:
        chain = "select='%s',%s" % (select, chain)
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:size=64x48:rate=%s" % source_rate,
            "-vf", chain, "-frames:v", str(frames), "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"]
    if select:
        args += ["-fps_mode", "vfr"]
    if frame_ms:
        args += ["-r", rate, "-vsync", "passthrough", "-f", "matroska"]
    subprocess.run(args + [os.path.join(d, name)], check=True)


def cmd_probe(path):
    p = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                        "stream=codec_name,r_frame_rate,nb_read_frames", "-of", "json", path],
                       check=True, capture_output=True, text=True)
    s = json.loads(p.stdout)["streams"][0]
    num, den = s["r_frame_rate"].split("/")
    print("%s %g %s" % (s["codec_name"], float(num) / float(den), s["nb_read_frames"]))
    p = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-",
                        "-f", "null", "-"], check=True, capture_output=True, text=True)
    values = [float(l.split("=")[1]) for l in p.stdout.splitlines() if "YAVG" in l]
    print(" ".join(str(round((v - 16) / 20)) for v in values))


if __name__ == "__main__":
    {"write": cmd_write, "asc": cmd_asc, "csvvalues": cmd_csvvalues, "video": cmd_video,
     "probe": cmd_probe}[sys.argv[1]](*sys.argv[2:])
