#!/usr/bin/python3
"""Expected decoded CSV of an MQTT log, computed with Python's struct.

Usage: decode_with_struct.py <case.json>
case.json: {"columns": [{"name", "topic", "offset", "format", "factor",
                         "decimals", "mask"}...],
            "records": [{"time", "topic", "payload"(hex)}...]}
Prints the table the export must write: "Time(us)" and the columns in
ascending code-unit order, one row per record, ";"-separated; a column is
empty until its topic's first record and then keeps its last value.
"""
import json
import struct
import sys


def text_of(column, payload):
    size = struct.calcsize(column["format"])
    offset = column["offset"]
    if offset + size > len(payload):
        raw_value = 0.0 if column["format"][-1] in "fd" else 0
    else:
        (raw_value,) = struct.unpack_from(column["format"], payload, offset)
    mask = column.get("mask")
    if mask is not None:
        raw_value &= mask
    value = raw_value * column["factor"]
    decimals = column["decimals"]
    return "%.*f" % (6 if decimals < 0 else decimals, value)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        case = json.load(f)
    # Python sorts str by code point; the export by UTF-16 code unit. The
    # names used here are all in the Basic Multilingual Plane.
    columns = sorted(case["columns"], key=lambda c: c["name"])
    current = {c["name"]: "" for c in columns}
    out = [";".join(["Time(us)"] + [c["name"] for c in columns])]
    for record in case["records"]:
        payload = bytes.fromhex(record["payload"])
        for c in columns:
            if c["topic"] == record["topic"]:
                current[c["name"]] = text_of(c, payload)
        out.append(";".join([str(record["time"])] + [current[c["name"]] for c in columns]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
