#!/usr/bin/python3
"""Builds XCP DTO packets with scapy's XCP layer for the DTO decoding test.

Reads JSON from stdin: {"big_endian": bool, "id_type": 0x00/0x40/0x80/0xC0,
"timestamp_size": 0/1/2/4, "dtos": [{"pid": n, "daq": n, "timestamp": n,
"values": [[struct format letter, value], ...]}, ...]}. The DAQ list number,
the time stamp and the values are packed in the given byte order; scapy's DTO
places the fill byte, the DAQ field, the time stamp and the data as its
identification field type says. Writes a JSON list of the packets in hex.
Exit code 3 when scapy is missing.
"""
import json
import struct
import sys

try:
    from scapy.config import conf
    from scapy.contrib.automotive.xcp.xcp import CTORequest, DTO
except ImportError:
    sys.exit(3)


def main():
    given = json.load(sys.stdin)
    order = ">" if given["big_endian"] else "<"
    id_type = given["id_type"]
    xcp = conf.contribs["XCP"]
    xcp["byte_order"] = 1 if given["big_endian"] else 0
    xcp["identification_field_type_0"] = 1 if id_type & 0x40 else 0
    xcp["identification_field_type_1"] = 1 if id_type & 0x80 else 0
    xcp["timestamp_size"] = given["timestamp_size"]
    xcp["MAX_DTO"] = 255
    daq_format = {0x00: None, 0x40: "B", 0x80: "H", 0xC0: "H"}[id_type]
    stamp_format = {0: None, 1: "B", 2: "H", 4: "I"}[given["timestamp_size"]]
    packets = []
    for spec in given["dtos"]:
        fields = {"data": b"".join(struct.pack(order + f, v) for f, v in spec["values"])}
        if daq_format:
            fields["daq"] = struct.pack(order + daq_format, spec["daq"])
        if stamp_format:
            fields["timestamp"] = struct.pack(order + stamp_format, spec["timestamp"])
        packets.append(bytes(CTORequest(pid=spec["pid"]) / DTO(**fields)).hex())
    json.dump(packets, sys.stdout)


main()
