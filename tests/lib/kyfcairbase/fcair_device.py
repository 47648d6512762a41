#!/usr/bin/python3
"""Plays a FlexCard AIR-S on the far end of a serial line for the
kyfcairbase tests (pyserial).

Usage: fcair_device.py PATH

Opens PATH at 115200 baud and prints "ready". Every command that arrives is
printed as "cmd <hex>" (the keep-alive byte 0xFE as "keepalive <ms>", the
milliseconds since the start) and answered with its acknowledgement:

  F0 00 -> F1 03 41 49 52   F2 10 -> F3 00
  11 xx -> 81 00            16 xx -> 86 00        18 xx -> 88 00
  41 xx yy -> B1 00 00      42 xx yy -> B2 00 00
  43 ch id n opt data[n] -> B3 00 00              44 xx yy -> B4 00 00

Bytes that start no known command are printed as "byte <hex>".

Control lines on standard input, each answered "ok" on standard output:
  answer CODE HEX     answer the command with code CODE (hex) with these
                      bytes from now on ("-": do not answer)
  send HEX            write the bytes now, in one write
  frames Q N FIRST    write N frames in one write to queue Q ("can0",
                      "can1", "lin"): frame k (k from FIRST) carries the two
                      data bytes k and the stamp k, both most significant
                      byte first; CAN frames have standard id 0x100
"""
import sys
import threading
import time

import serial

ANSWERS = {
    0xF0: bytes.fromhex('F103414952'),
    0xF2: bytes.fromhex('F300'),
    0x11: bytes.fromhex('8100'),
    0x16: bytes.fromhex('8600'),
    0x18: bytes.fromhex('8800'),
    0x41: bytes.fromhex('B10000'),
    0x42: bytes.fromhex('B20000'),
    0x43: bytes.fromhex('B30000'),
    0x44: bytes.fromhex('B40000'),
}
# Command length after the code byte; None: 0x43's, which depends on its
# length byte.
LENGTHS = {0xF0: 1, 0xF2: 1, 0x11: 1, 0x16: 1, 0x18: 1, 0x41: 2, 0x42: 2, 0x43: None, 0x44: 2}

out_lock = threading.Lock()
write_lock = threading.Lock()
start = time.monotonic()


def say(line):
    with out_lock:
        sys.stdout.write(line + '\n')
        sys.stdout.flush()


def frame(queue, k):
    data = bytes([(k >> 8) & 0xFF, k & 0xFF])
    stamp = bytes([(k >> 8) & 0xFF, k & 0xFF])
    if queue == 'lin':
        return bytes([0xB6, len(data), 0x30, 0x21, 0x00]) + data + stamp
    channel = int(queue[3:])
    return bytes([0x87, ((channel + 1) << 4) | len(data), 0x01, 0x00]) + data + stamp


def write(port, data):
    with write_lock:
        port.write(data)
        port.flush()


def reader(port):
    pending = b''
    while True:
        try:
            pending += port.read(max(1, port.in_waiting))
        except (serial.SerialException, OSError):
            say('gone')
            return
        while pending:
            code = pending[0]
            if code == 0xFE:
                say('keepalive %d' % int((time.monotonic() - start) * 1000))
                pending = pending[1:]
                continue
            if code not in LENGTHS:
                say('byte %02x' % code)
                pending = pending[1:]
                continue
            need = LENGTHS[code]
            if need is None:
                if len(pending) < 4:
                    break
                need = 4 + pending[3]
            if len(pending) < 1 + need:
                break
            command, pending = pending[:1 + need], pending[1 + need:]
            say('cmd ' + command.hex())
            answer = ANSWERS.get(code)
            if answer:
                write(port, answer)


def main():
    port = serial.Serial(sys.argv[1], 115200, timeout=0.05)
    threading.Thread(target=reader, args=(port,), daemon=True).start()
    say('ready')
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'answer':
            ANSWERS[int(words[1], 16)] = b'' if words[2] == '-' else bytes.fromhex(words[2])
        elif words[0] == 'send':
            write(port, bytes.fromhex(''.join(words[1:])))
        elif words[0] == 'frames':
            first = int(words[3])
            write(port, b''.join(frame(words[1], k) for k in range(first, first + int(words[2]))))
        else:
            say('bad ' + line.strip())
            sys.exit(2)
        say('ok')


if __name__ == '__main__':
    main()
