#!/usr/bin/python3
"""Dissects the packets of the test XCP slave with scapy's XCP layer.

Reads requests from stdin, one JSON object a line: {"exchanges": [[request
hex, response hex], ...], "dtos": [[dto hex, time stamp size], ...]}, and
answers each with one line, until stdin ends. The byte order, MAX_CTO/MAX_DTO
and the address granularity come from the CONNECT response, the
identification field type from GET_DAQ_PROCESSOR_INFO, as scapy reads them.
Each answer is a JSON list: per exchange {"request": fields, "response": fields,
"rebuilt", "response_rebuilt": whether scapy builds the packet again from
its fields}; per DTO
{"pid", "daq", "timestamp", "data"} (-1 for an absent field).
Exit code 3 when scapy is missing.
"""
import json
import struct
import sys

try:
    from scapy.config import conf
    from scapy.contrib.automotive.xcp.xcp import CTORequest, CTOResponse, DTO
except ImportError:
    sys.exit(3)


def plain(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, (int, str)):
        return value
    try:
        return int(value)  # flag values
    except (TypeError, ValueError):
        return str(value)


def fields(layer):
    out = {k: plain(v) for k, v in layer.fields.items()}
    out["name"] = type(layer).__name__
    return out


def number(raw):
    if not raw:
        return -1
    order = ">" if conf.contribs["XCP"]["byte_order"] == 1 else "<"
    return struct.unpack(order + {1: "B", 2: "H", 4: "I"}[len(raw)], raw)[0]


def answer(given):
    result = []
    for request_hex, response_hex in given["exchanges"]:
        raw = bytes.fromhex(request_hex)
        request = CTORequest(raw)
        payload = request.payload
        rebuilt = bytes(CTORequest(pid=request.pid) / type(payload)(**payload.fields)) == raw
        entry = {"request": fields(payload), "rebuilt": rebuilt}
        raw = bytes.fromhex(response_hex)
        response = CTOResponse(raw)
        if response.answers(request):
            answer = response.payload
            entry["response"] = fields(answer)
            entry["response_rebuilt"] = bytes(
                CTOResponse(packet_code=response.packet_code) / type(answer)(**answer.fields)) == raw
        result.append(entry)
    for dto_hex, stamp_size in given["dtos"]:
        conf.contribs["XCP"]["timestamp_size"] = stamp_size
        raw = bytes.fromhex(dto_hex)
        # CTOResponse binds DTO by a field it does not have: take the PID off.
        dto = DTO(raw[1:])
        result.append({"pid": raw[0],
                       "daq": number(dto.fields.get("daq", b"")),
                       "timestamp": number(dto.fields.get("timestamp", b"")),
                       "data": dto.fields.get("data", b"").hex()})
    return result


def main():
    # Each request starts from scapy's own XCP settings.
    initial = dict(conf.contribs["XCP"])
    for line in sys.stdin:
        if not line.strip():
            continue
        conf.contribs["XCP"].clear()
        conf.contribs["XCP"].update(initial)
        sys.stdout.write(json.dumps(answer(json.loads(line))) + "\n")
        sys.stdout.flush()


main()
