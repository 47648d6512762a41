"""Writes a BLF file with python-can's BLFWriter, for tst_blfpythoncan.

Usage: /usr/bin/python3 write_blf_with_python_can.py SPEC.json OUT.blf

SPEC.json holds
  "start": the first object's time, seconds since the epoch,
  "compressionLevel": zlib level of the containers (0: stored),
  "maxContainerSize": uncompressed bytes per container (0: the writer's default),
  "objects": in file order, each either a marker {"t", "marker": text} or a
      frame {"t", "id", "ext", "fd", "brs", "esi", "rx", "channel", "data": hex};
      t is in seconds from "start", channel counts from 0.

Exits with 3 and a message on stderr when python-can cannot be imported;
prints python-can's version otherwise.
"""
import json
import sys

try:
    import can
    from can.io.blf import BLFWriter
except ImportError as error:
    sys.stderr.write("python-can cannot be imported by %s (Debian package python3-can): %s\n"
                     % (sys.executable, error))
    sys.exit(3)

with open(sys.argv[1], encoding="utf-8") as f:
    spec = json.load(f)

options = {}
if spec.get("maxContainerSize"):
    options["max_container_size"] = spec["maxContainerSize"]
writer = BLFWriter(sys.argv[2], compression_level=spec["compressionLevel"], **options)
for o in spec["objects"]:
    t = spec["start"] + o["t"]
    if "marker" in o:
        writer.log_event(o["marker"], t)
    else:
        writer.on_message_received(can.Message(
            timestamp=t, arbitration_id=o["id"], is_extended_id=o["ext"], is_fd=o["fd"],
            bitrate_switch=o["brs"], error_state_indicator=o["esi"], is_rx=o["rx"],
            channel=o["channel"], data=bytes.fromhex(o["data"])))
writer.stop()
print(can.__version__)
