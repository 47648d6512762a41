# Independent ISO-TP reference for tst_kyiso15765scapy: scapy's ISOTP
# (Debian python3-scapy, run by /usr/bin/python3).
#
#   fragment SIZE CAN_ID [EXT_ADDRESS]  prints the CAN frames of a message of
#       SIZE bytes (byte i = (7 * i + 3) & 0xff), one "id hex" line each
#   defragment [ext]  reads "id hex" lines from stdin, prints the hex of
#       the message scapy reassembles from them
#
# Exit code 3 when scapy is missing.
import sys

try:
    from scapy.all import conf
    conf.contribs['ISOTP'] = {'use-can-isotp-kernel-module': False}
    from scapy.contrib.isotp import ISOTP
    from scapy.layers.can import CAN
except ImportError:
    sys.exit(3)


def message(size):
    return bytes((7 * i + 3) & 0xff for i in range(size))


def main():
    if sys.argv[1] == 'fragment':
        size, can_id = int(sys.argv[2]), int(sys.argv[3], 16)
        ext = int(sys.argv[4], 16) if len(sys.argv) > 4 else None
        packet = ISOTP(message(size), rx_id=can_id, rx_ext_address=ext)
        for frame in packet.fragment():
            print('%x %s' % (frame.identifier, bytes(frame.data).hex()))
        return
    frames = []
    for line in sys.stdin:
        if line.strip():
            can_id, data = line.split()
            frames.append(CAN(identifier=int(can_id, 16), data=bytes.fromhex(data)))
    result = ISOTP.defragment(frames, use_extended_addressing=len(sys.argv) > 2)
    print(bytes(result.data).hex() if result is not None else 'none')


main()
