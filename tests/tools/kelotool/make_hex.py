#!/usr/bin/python3
# Writes a random firmware image as Intel HEX with python3-intelhex and the
# same bytes below 0x40000 as a 0x40000-byte binary (zero padding).
# Usage: make_hex.py SEED OUT.hex OUT.bin
import random
import sys

from intelhex import IntelHex

seed, hex_path, bin_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rng = random.Random(seed)
ih = IntelHex()
# Page crossings, a 64 KiB crossing (extended linear records), the last
# page, page 64 (dropped) and data from 0x55000 (ignored).
segments = [(0x0FF0, 0x40), (0x1F000, 0x2000), (0x24002, 0x1000), (0x3F800, 0x800), (0x40000, 0x20),
            (0x55000, 0x40)]
for start, length in segments:
    for a in range(start, start + length):
        ih[a] = rng.randrange(256)
ih.write_hex_file(hex_path)
ih.padding = 0
with open(bin_path, "wb") as f:
    f.write(ih.tobinarray(start=0, size=0x40000).tobytes())
