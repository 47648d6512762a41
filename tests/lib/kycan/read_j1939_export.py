#!/usr/bin/python3
"""Reads what the J1939 exports wrote with independent readers and prints
one JSON document per record on standard output.

  read_j1939_export.py csv FILE            Python's csv module (delimiter ";")
  read_j1939_export.py decode DBC FRAMES   canmatrix: the frame of each PGN
                                           (frame_by_pgn) decodes the data of
                                           the JSON file FRAMES
                                           ([{"pgn", "data"}]) and prints
                                           {name: physical value}

Exit code 3 when canmatrix is missing.
"""
import csv
import json
import sys


def main():
    kind = sys.argv[1]
    if kind == "csv":
        with open(sys.argv[2], newline="", encoding="utf-8") as f:
            for row in csv.reader(f, delimiter=";"):
                print(json.dumps(row))
    elif kind == "decode":
        try:
            import canmatrix.formats
        except ImportError:
            sys.exit(3)
        db = canmatrix.formats.loadp_flat(sys.argv[2])
        with open(sys.argv[3], encoding="utf-8") as f:
            frames = json.load(f)
        for fr in frames:
            frame = db.frame_by_pgn(fr["pgn"])
            out = {}
            if frame is not None:
                for name, value in frame.decode(bytearray.fromhex(fr["data"])).items():
                    out[name] = float(value.phys_value)
            print(json.dumps(out))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
