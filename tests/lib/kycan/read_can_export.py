#!/usr/bin/python3
"""Reads what the CAN log exports wrote with independent readers and prints
one JSON document per record on standard output.

  read_can_export.py asc FILE    python-can's ASCReader
  read_can_export.py blf FILE    python-can's BLFReader
  read_can_export.py blfstart FILE
                                 {"start": the BLF file's measurement start
                                 in seconds since the epoch (local time), as
                                 BLFReader reads it}
  read_can_export.py csv FILE    Python's csv module (delimiter ";")
  read_can_export.py dbc DBC FRAMES
                                 canmatrix: decodes the frames of the JSON
                                 file FRAMES ([{"id", "ext", "data"}]) and
                                 prints {name: [physical value, factor]}

Exit code 3 when python-can or canmatrix is missing.
"""
import csv
import json
import sys


def message_record(msg, start):
    return {
        "t": round((msg.timestamp - start) * 1e6),
        "id": msg.arbitration_id,
        "ext": bool(msg.is_extended_id),
        "rx": bool(msg.is_rx),
        "remote": bool(msg.is_remote_frame),
        "error": bool(msg.is_error_frame),
        "fd": bool(msg.is_fd),
        "brs": bool(msg.bitrate_switch),
        "esi": bool(msg.error_state_indicator),
        "dlc": msg.dlc,
        "data": bytes(msg.data).hex(),
        "channel": msg.channel,
    }


def main():
    kind = sys.argv[1]
    if kind == "blfstart":
        try:
            import can
        except ImportError:
            sys.exit(3)
        print(json.dumps({"start": can.BLFReader(sys.argv[2]).start_timestamp}))
    elif kind in ("asc", "blf"):
        try:
            import can
        except ImportError:
            sys.exit(3)
        if kind == "asc":
            reader = can.ASCReader(sys.argv[2])
            for msg in reader:
                print(json.dumps(message_record(msg, 0.0)))
        else:
            reader = can.BLFReader(sys.argv[2])
            for msg in reader:
                print(json.dumps(message_record(msg, reader.start_timestamp)))
    elif kind == "csv":
        with open(sys.argv[2], newline="", encoding="utf-8") as f:
            for row in csv.reader(f, delimiter=";"):
                print(json.dumps(row))
    elif kind == "dbc":
        try:
            import canmatrix
            import canmatrix.formats
        except ImportError:
            sys.exit(3)
        db = canmatrix.formats.loadp_flat(sys.argv[2])
        with open(sys.argv[3], encoding="utf-8") as f:
            frames = json.load(f)
        for fr in frames:
            try:
                frame = db.frame_by_id(canmatrix.ArbitrationId(fr["id"], extended=fr["ext"]))
            except canmatrix.canmatrix.ArbitrationIdOutOfRange:
                frame = None  # the system's internal frames (markers)
            out = {}
            if frame is not None:
                for name, value in frame.decode(bytearray.fromhex(fr["data"])).items():
                    signal = frame.signal_by_name(name)
                    out[name] = [float(value.phys_value), float(signal.factor)]
            print(json.dumps(out))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
