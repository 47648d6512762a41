#!/usr/bin/python3
"""The far end of a serial line for the tests: opens a pty end (raw) and runs
the operations given as arguments, in order. Python standard library only.

Usage: serial_peer.py PATH OP...

Writing (each op writes its bytes at once, or in pieces, see chunk/gap):
  hex:AA55FF          the bytes
  text:STRING         the text as Latin-1, with \\r \\n \\t \\xNN escapes
  ved:L=V,L=V,...     one VE.Direct text block: CR LF, label, TAB, value per
                      field, closed by CR LF "Checksum" TAB and the byte that
                      makes the block's byte sum 0 modulo 256
  vedbad:L=V,...      the same with the checksum byte off by one
  vedsum:HH:L=V,...   the same, the checksum byte forced to 0xHH by an added
                      "FW" field of filler characters (e.g. HH = 0A, 0D, 09)
  mw:HEXPAYLOAD       one MindWave packet: AA AA, length, payload, checksum
                      (inverted low byte of the payload's sum)
  mwbad:HEXPAYLOAD    the same with a wrong checksum
Pacing:
  chunk:N             later writes go out in pieces of N bytes (0: whole)
  gap:MS              pause between those pieces
  sleep:MS            pause
Reading (what arrives is printed as "read <hex>" on stdout):
  read:N:MS           until N bytes arrived or MS passed
  readlines:N:MS      until N line feeds arrived or MS passed
  drain:MS            until nothing arrived for MS
Control:
  stdin               go on with operations read from stdin, one per line,
                      each acknowledged with "ok" on stdout; ends at EOF

Prints "ready" once the end is open and "done" at the end. Exit status 0, or
2 for a bad operation.
"""
import os
import select
import sys
import termios
import time
import tty


def escape_text(s):
    return s.encode('latin-1').decode('unicode_escape').encode('latin-1')


def ve_fields(text):
    fields = []
    for item in text.split(','):
        if not item:
            continue
        label, _, value = item.partition('=')
        fields.append((label, value))
    return fields


def ve_block(fields, checksum_delta=0, forced=None):
    """A VE.Direct block; the checksum byte makes the sum 0 mod 256 (plus
    checksum_delta). forced: the checksum byte wanted, reached by a filler
    field "FW" of three printable characters."""
    body = b''.join(b'\r\n' + l.encode('latin-1') + b'\t' + v.encode('latin-1') for l, v in fields)
    tail = b'\r\nChecksum\t'
    if forced is not None:
        head = b'\r\nFW\t'
        need = (-(sum(body) + sum(head) + sum(tail) + forced)) % 256
        # Three characters 0x21..0x7E reach any sum from 99 to 378.
        total = need if need >= 99 else need + 256
        chars = []
        for left in (2, 1, 0):
            c = min(0x7E, total - 0x21 * left)
            chars.append(c)
            total -= c
        body += head + bytes(chars)
    check = (-(sum(body) + sum(tail))) % 256
    if forced is not None:
        assert check == forced, (check, forced)
    return body + tail + bytes([(check + checksum_delta) % 256])


def mindwave(payload, good=True):
    check = (~sum(payload)) & 0xFF
    if not good:
        check ^= 0x5A
    return b'\xAA\xAA' + bytes([len(payload)]) + payload + bytes([check])


class Peer:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)
        self.chunk = 0
        self.gap = 0.0

    def write(self, data):
        step = self.chunk or len(data) or 1
        for i in range(0, len(data), step):
            piece = data[i:i + step]
            while piece:
                select.select([], [self.fd], [])
                n = os.write(self.fd, piece)
                piece = piece[n:]
            if self.gap and i + step < len(data):
                time.sleep(self.gap)

    def read(self, until, timeout):
        got = b''
        end = time.monotonic() + timeout
        while not until(got):
            left = end - time.monotonic()
            if left <= 0:
                break
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    got += os.read(self.fd, 65536)
                except OSError:
                    break
        return got

    def drain(self, quiet):
        got = b''
        while True:
            r, _, _ = select.select([self.fd], [], [], quiet)
            if not r:
                return got
            try:
                got += os.read(self.fd, 65536)
            except OSError:
                return got

    def run(self, op):
        kind, _, arg = op.partition(':')
        if kind == 'hex':
            self.write(bytes.fromhex(arg))
        elif kind == 'text':
            self.write(escape_text(arg))
        elif kind == 'ved':
            self.write(ve_block(ve_fields(arg)))
        elif kind == 'vedbad':
            self.write(ve_block(ve_fields(arg), checksum_delta=1))
        elif kind == 'vedsum':
            forced, _, fields = arg.partition(':')
            self.write(ve_block(ve_fields(fields), forced=int(forced, 16)))
        elif kind == 'mw':
            self.write(mindwave(bytes.fromhex(arg)))
        elif kind == 'mwbad':
            self.write(mindwave(bytes.fromhex(arg), good=False))
        elif kind == 'chunk':
            self.chunk = int(arg)
        elif kind == 'gap':
            self.gap = int(arg) / 1000.0
        elif kind == 'sleep':
            time.sleep(int(arg) / 1000.0)
        elif kind == 'read':
            n, _, ms = arg.partition(':')
            self.report(self.read(lambda b: len(b) >= int(n), int(ms) / 1000.0))
        elif kind == 'readlines':
            n, _, ms = arg.partition(':')
            self.report(self.read(lambda b: b.count(b'\n') >= int(n), int(ms) / 1000.0))
        elif kind == 'drain':
            self.report(self.drain(int(arg) / 1000.0))
        elif kind == 'stdin':
            for line in sys.stdin:
                line = line.rstrip('\n')
                if line:
                    self.run(line)
                print('ok', flush=True)
        else:
            print('bad operation: ' + op, file=sys.stderr, flush=True)
            sys.exit(2)

    @staticmethod
    def report(data):
        print('read ' + data.hex(), flush=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    peer = Peer(sys.argv[1])
    print('ready', flush=True)
    for op in sys.argv[2:]:
        peer.run(op)
    print('done', flush=True)


if __name__ == '__main__':
    main()
