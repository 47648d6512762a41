#!/usr/bin/env python3
"""FTP peer of the sync tests (pyftpdlib on 127.0.0.1).

serve ROOT USER PASSWORD [MODE]: serves ROOT on a free port and prints
"PORT <n>" once it listens. MODE is "unix" (default) or a comma-separated
list of: "dos" lists directories in DOS (IIS) form; "hostile" adds listed
names that are no plain names ("../evil", "a/b", ..); "half" sends the first
half of every file and then reports the transfer complete (226), while SIZE
and LIST give the whole size; "break=CODE" sends the first half of every
file, then its read fails and the server closes the data connection and
answers CODE (426 or 451) with the bytes sent; "nosize" refuses SIZE (502); "nolist=NAME"
refuses to list the base directory's entry NAME (550, no permission);
"listsize" lists every file 1000 bytes larger than it is (a listing that
rounds, or is older than the file), "hugesize" as 2^62 bytes, in Unix form.
mlsd PORT USER PASSWORD PATH: prints the MLSD entries of PATH as JSON lines
(name, type, size) as Python's ftplib reads them.
"""
import json
import sys
import time


def serve(root, user, password, mode):
    from pyftpdlib.authorizers import DummyAuthorizer
    import errno
    import os
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    from pyftpdlib.log import logger
    from pyftpdlib.servers import FTPServer

    class DosFS(FTPHandler.abstracted_fs):
        def format_list(self, basedir, listing, ignore_err=True):
            import os
            for name in listing:
                st = os.lstat(os.path.join(basedir, name))
                stamp = time.strftime("%m-%d-%y  %I:%M%p", time.localtime(st.st_mtime))
                if os.path.isdir(os.path.join(basedir, name)):
                    line = "%s       <DIR>          %s\r\n" % (stamp, name)
                else:
                    line = "%s %20d %s\r\n" % (stamp, st.st_size, name)
                yield line.encode("utf8", self.cmd_channel.unicode_errors)

    class HostileFS(FTPHandler.abstracted_fs):
        # The real entries, then names a server could send that are no
        # plain names (they do not exist on disk).
        def format_list(self, basedir, listing, ignore_err=True):
            for line in super().format_list(basedir, listing, ignore_err):
                yield line
            if self.fs2ftp(basedir) == "/":
                for name in ("../evil", "..", ".", "a/b", "back\\slash", "ctl\x01x",
                             "../../CAN_20200101_120000"):
                    yield ("drwxr-xr-x   2 owner    group        4096 Jan 01 12:00 %s\r\n" % name).encode()

    flags = mode.split(",")
    base_fs = DosFS if "dos" in flags else HostileFS if "hostile" in flags else FTPHandler.abstracted_fs

    if "listsize" in flags or "hugesize" in flags:
        class ListSizeFS(base_fs):
            def format_list(self, basedir, listing, ignore_err=True):
                for line in super().format_list(basedir, listing, ignore_err):
                    fields = line.decode("utf8").rstrip("\r\n").split(None, 8)
                    if len(fields) == 9 and not fields[0].startswith("d"):
                        fields[4] = str(2 ** 62 if "hugesize" in flags else int(fields[4]) + 1000)
                        line = (" ".join(fields) + "\r\n").encode("utf8")
                    yield line
        base_fs = ListSizeFS

    class HalfFS(base_fs):
        # Files read as their first half, as a server whose data connection
        # ends early.
        def open(self, filename, mode):
            import io
            with open(filename, "rb") as f:
                data = f.read()
            out = io.BytesIO(data[:len(data) // 2])
            out.name = filename
            return out

    class BreakFile:
        # The first half of a file, then a read that fails.
        def __init__(self, filename):
            with open(filename, "rb") as f:
                self.data = f.read()[: os.path.getsize(filename) // 2]
            self.name = filename
            self.closed = False

        def read(self, n=-1):
            if not self.data:
                raise OSError(errno.EIO, "Input/output error")
            chunk, self.data = (self.data, b"") if n < 0 else (self.data[:n], self.data[n:])
            return chunk

        def close(self):
            self.closed = True

    class BreakFS(base_fs):
        def open(self, filename, mode):
            return BreakFile(filename)

    breaks = [flag[len("break="):] for flag in flags if flag.startswith("break=")]
    words = {"426": "Transfer aborted", "451": "Local error in processing"}

    class BreakDTP(DTPHandler):
        # The failed read ends the transfer with the chosen reply (the data
        # connection is closed before it, as the protocol asks).
        def handle_error(self):
            code = breaks[0]
            self._resp = ("%s %s; %d bytes transmitted." % (code, words.get(code, "Failed"),
                                                           self.get_transmitted_bytes()), logger.debug)
            self.close()

    class Handler(FTPHandler):
        def ftp_SIZE(self, path):
            if "nosize" in flags:
                self.respond("502 Command not implemented.")
                return
            return FTPHandler.ftp_SIZE(self, path)

    Handler.abstracted_fs = HalfFS if "half" in flags else BreakFS if breaks else base_fs
    if breaks:
        Handler.dtp_handler = BreakDTP
    Handler.use_sendfile = False
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    for flag in flags:
        if flag.startswith("nolist="):
            authorizer.override_perm(user, os.path.join(root, flag[len("nolist="):]), "e")
    Handler.authorizer = authorizer
    Handler.banner = "pelkora test peer"
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


def mlsd(port, user, password, path):
    import ftplib
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", int(port))
    ftp.login(user, password)
    for name, facts in ftp.mlsd(path, facts=["type", "size"]):
        if facts.get("type") in ("cdir", "pdir"):
            continue
        print(json.dumps({"name": name, "type": facts.get("type"), "size": int(facts.get("size", 0))}), flush=True)
    ftp.quit()


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    if sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else "unix")
    else:
        mlsd(*sys.argv[2:6])
