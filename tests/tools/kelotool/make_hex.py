#!/usr/bin/python3
# Writes a random firmware image as Intel HEX with python3-intelhex and the
# same bytes below 0x40000 as a 0x40000-byte binary (zero padding).
# Usage: make_hex.py SEED OUT.hex OUT.bin [ADDRESS:LENGTH]
# ADDRESS:LENGTH (hexadecimal address, decimal length) adds data outside the
# program pages and the parameter page, which the reader refuses.
import random
import sys

from intelhex import IntelHex

seed, hex_path, bin_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
outside = sys.argv[4].split(":") if len(sys.argv) > 4 else None
rng = random.Random(seed)
ih = IntelHex()
# Odd starts and lengths, page crossings, a 64 KiB crossing (extended linear
# records), the last byte of page 63, and data from 0x55000 (left out).
segments = [(0x0FF1, 0x41), (0x1F003, 0x2000), (0x24002, 0x1001), (0x3F801, 0x7FF), (0x55000, 0x40)]
if outside:
    segments.append((int(outside[0], 16), int(outside[1])))
for start, length in segments:
    for a in range(start, start + length):
        ih[a] = rng.randrange(256)
# A start address record (type 05), skipped by the reader.
ih.start_addr = {"EIP": 0x00001234}
ih.write_hex_file(hex_path)
ih.padding = 0
with open(bin_path, "wb") as f:
    f.write(ih.tobinarray(start=0, size=0x40000).tobytes())
