#!/usr/bin/python3
"""A test-bench client of the Pelkora remote console (TCP, one command per
line, loopback only): activate, wait until armed, record a named session,
stop, rename it, save the project and quit the program.

    remote_console_client.py <port> <session name> <short name> <new name>

Prints each line sent and the reply it got; exits 0 when every reply was
the expected one, 1 otherwise, 2 when the connection failed."""

import socket
import sys
import time

TIMEOUT_S = 20.0


def quote(text):
    # A double-quoted token is taken literally up to the next double quote.
    assert '"' not in text
    return '"' + text + '"'


class Console:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S)
        self.buffer = b""

    def read_line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("connection closed by the program")
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode("utf-8") + "\n"

    def command(self, line, expected="OK\n"):
        self.sock.sendall(line.encode("utf-8") + b"\n")
        reply = self.read_line()
        print("%s -> %r" % (line, reply), flush=True)
        if reply != expected:
            raise AssertionError("%s: expected %r, got %r" % (line, expected, reply))


def main(argv):
    port, name, short_name, new_name = int(argv[1]), argv[2], argv[3], argv[4]
    try:
        console = Console(port)
    except OSError as error:
        print("cannot connect: %s" % error, flush=True)
        return 2
    try:
        greeting = console.read_line()
        if greeting != "Welcome to Pelkora remote console\n":
            raise AssertionError("greeting %r" % greeting)
        console.command("Activate")
        console.command("WaitForActivated 8000")
        console.command("Record %s %s" % (quote(name), quote(short_name)))
        time.sleep(0.3)
        console.command("Stop")
        console.command("RenameSession %s %s" % (quote(name), quote(new_name)))
        console.command("RenameSession %s x" % quote(name),
                        "ERROR(128) no unique session named '%s'\n" % name)
        console.command("Project.Save")
        # The program may close the connection before the reply leaves it.
        console.sock.sendall(b"Application.Quit\n")
        try:
            print("Application.Quit -> %r" % console.read_line(), flush=True)
        except (ConnectionError, OSError):
            print("Application.Quit -> connection closed", flush=True)
    except (AssertionError, OSError) as error:
        print("FAILED: %s" % error, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
