#!/usr/bin/python3
"""Reads and writes "frg" FlexRay packet logs with nothing but struct, as an
independent check of the library's byte layout.

File: big-endian int64 magic, uint32 byte count of the UTF-16BE header
text, the text, then 279-byte records:
  >q time, >q event time, >I flags, >H slot id, B cycle, >H length,
  254 payload bytes.

  frgfile.py read FILE          prints {"magic", "header", "records": [...], "trailing"}
  frgfile.py write FILE JSON    writes such a document (records may carry
                                 any length, e.g. 300)
"""
import json
import struct
import sys

RECORD = struct.Struct(">qqIHBH254s")
assert RECORD.size == 279


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, = struct.unpack_from(">Q", data, 0)
    count, = struct.unpack_from(">I", data, 8)
    header = data[12:12 + count].decode("utf-16-be")
    records = []
    at = 12 + count
    while at + RECORD.size <= len(data):
        time, event, flags, slot, cycle, length, payload = RECORD.unpack_from(data, at)
        records.append({"time": time, "event": event, "flags": flags, "slot": slot,
                        "cycle": cycle, "length": length, "data": list(payload)})
        at += RECORD.size
    return {"magic": "%016x" % magic, "header": header, "records": records,
            "trailing": len(data) - at}


def write(path, doc):
    text = doc["header"].encode("utf-16-be")
    out = struct.pack(">QI", int(doc["magic"], 16), len(text)) + text
    for r in doc["records"]:
        payload = bytes(r["data"] + [0] * (254 - len(r["data"])))
        out += RECORD.pack(r["time"], r["event"], r["flags"], r["slot"], r["cycle"],
                           r["length"], payload)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        print(json.dumps(read(sys.argv[2])))
    else:
        write(sys.argv[2], json.loads(sys.argv[3]))
