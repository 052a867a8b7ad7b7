"""An SFTP server (the subsystem program behind sshd) that misbehaves as a
test chooses. It speaks SFTP version 3 on its standard input and output.

Usage: sftp_hostile.py MODEFILE
MODEFILE holds one word, read at start:
  names      READDIR lists names that are no file names beside "ok.txt"
  silent     READDIR is never answered
  huge       READDIR is answered with a packet header of 2 GiB, then nothing
  overread   READ answers with more data than was asked for
  endless    READDIR keeps answering with new names (16 MiB of them, far
             more than a listing may hold), never with the end
  fsync-refused  announces fsync@openssh.com and refuses it (unsupported)
  fsync-odd      announces fsync@openssh.com and answers it with a handle
  no-fsync       announces nothing; an fsync request would be refused
  write-late     WRITE at offset 500000 or later is refused (disk full)
"""
import struct
import sys

inp = sys.stdin.buffer
out = sys.stdout.buffer
mode = open(sys.argv[1]).read().strip()


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(kind, body):
    out.write(struct.pack(">IB", len(body) + 1, kind) + body)
    out.flush()


def sstr(b):
    return struct.pack(">I", len(b)) + b


def status(rid, code, msg=b""):
    send(101, struct.pack(">II", rid, code) + sstr(msg) + sstr(b"en"))


def name_entry(name):
    attrs = struct.pack(">IQI", 0x1 | 0x4, 3, 0o100644)
    return sstr(name) + sstr(name) + attrs


listed = False
sent_bytes = 0
while True:
    length, kind = struct.unpack(">IB", read_exact(5))
    body = read_exact(length - 1)
    if kind == 1:  # INIT
        version = struct.pack(">I", 3)
        if mode in ("fsync-refused", "fsync-odd"):
            version += sstr(b"fsync@openssh.com") + sstr(b"1")
        send(2, version)
        continue
    rid = struct.unpack(">I", body[:4])[0]
    if kind in (3, 11):  # OPEN, OPENDIR
        send(102, struct.pack(">I", rid) + sstr(b"h"))
    elif kind == 12:  # READDIR
        if mode == "huge":
            out.write(struct.pack(">I", 0x7FFFFFFF))
            out.flush()
        if mode in ("silent", "huge"):
            # Says nothing more, and ends with the connection.
            while inp.read(65536):
                pass
            sys.exit(0)
        if mode == "endless":
            if sent_bytes > (16 << 20):
                status(rid, 1, b"end")
                continue
            names = [b"endless-%012d" % (sent_bytes + i) for i in range(1000)]
            body = struct.pack(">II", rid, len(names)) + b"".join(name_entry(n) for n in names)
            sent_bytes += len(body)
            send(104, body)
            continue
        if listed:
            status(rid, 1, b"end")
            continue
        listed = True
        names = [b".", b"..", b"ok.txt", b"a/b", b"../../escape", b"x\x00y", b"back\\slash", b""]
        send(104, struct.pack(">II", rid, len(names)) + b"".join(name_entry(n) for n in names))
    elif kind == 200:  # EXTENDED
        name_length = struct.unpack(">I", body[4:8])[0]
        name = body[8:8 + name_length]
        if name == b"fsync@openssh.com" and mode == "fsync-odd":
            send(102, struct.pack(">I", rid) + sstr(b"h"))
        elif name == b"fsync@openssh.com" and mode == "fsync-refused":
            status(rid, 8, b"fsync is not here")
        elif name == b"fsync@openssh.com":
            status(rid, 4, b"fsync was never announced")
        else:
            status(rid, 8, b"unknown extension")
    elif kind == 6 and mode == "write-late":  # WRITE
        handle_length = struct.unpack(">I", body[4:8])[0]
        offset = struct.unpack(">Q", body[8 + handle_length:16 + handle_length])[0]
        if offset >= 500000:
            status(rid, 4, b"disk full")
        else:
            status(rid, 0, b"ok")
    elif kind == 5:  # READ
        asked = struct.unpack(">I", body[-4:])[0]
        send(103, struct.pack(">I", rid) + sstr(b"z" * (asked + 10)))
    else:
        status(rid, 0, b"ok")
