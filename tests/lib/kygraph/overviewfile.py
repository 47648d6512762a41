#!/usr/bin/python3
"""Reads and writes graph overview data files with the standard library only.

  overviewfile.py read PATH
      prints {"magic": int, "key": str, "records": [[time, value, flags], ...],
              "rest": bytes after the last whole record} as JSON
  overviewfile.py write PATH current|old KEY COUNT [CUT]
      writes COUNT records (time 1000*i, value i/4, flags 0x200 on every
      third record; no flags in the old format), then CUT bytes of one more
"""
import json
import struct
import sys

MAGIC = 0x14D77BADECA3114F
OLD_MAGIC = 0x14D77BADECA3103F


def read(path):
    data = open(path, "rb").read()
    (magic,) = struct.unpack_from("<q", data, 0)
    (length,) = struct.unpack_from("<I", data, 8)
    key = data[12:12 + length].decode("utf-16-le")
    offset = 12 + length
    size = 20 if magic == MAGIC else 16
    records = []
    while offset + size <= len(data):
        time, value = struct.unpack_from("<qd", data, offset)
        flags = struct.unpack_from("<i", data, offset + 16)[0] if size == 20 else 0
        records.append([time, value, flags])
        offset += size
    print(json.dumps({"magic": magic, "key": key, "records": records, "rest": len(data) - offset}))


def write(path, kind, key, count, cut):
    current = kind == "current"
    encoded = key.encode("utf-16-le")
    out = struct.pack("<qI", MAGIC if current else OLD_MAGIC, len(encoded)) + encoded
    for i in range(count + (1 if cut else 0)):
        if current:
            record = struct.pack("<qdi", 1000 * i, i / 4, 0x200 if i % 3 == 0 else 0)
        else:
            record = struct.pack("<qd", 1000 * i, i / 4)
        out += record[:cut] if i == count else record
    open(path, "wb").write(out)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]) if len(sys.argv) > 6 else 0)
