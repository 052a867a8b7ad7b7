#!/usr/bin/python3
"""Writes ZIP fixtures that no Debian tool makes: zstd and xz entries, and
hostile archives (escaping names, links, lying sizes, bad CRCs, odd methods).

    archive_fixture_gen.py KIND OUT
"""
import lzma
import struct
import sys
import zipfile
import zlib

import zstandard

S_IFLNK, S_IFREG = 0o120000, 0o100000


def compress(method, data):
    if method == 0:
        return data
    if method == 8:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    if method in (12, 14):
        c = zipfile._get_compressor(method)
        return c.compress(data) + c.flush()
    if method == 93:
        return zstandard.ZstdCompressor(level=3).compress(data)
    if method == 95:
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    return data  # an unknown method: the bytes stay as they are


def write_zip(out, entries, cd_order=None):
    """entries: dicts with name (bytes or str), data, and optionally raw (the
    stored bytes in place of data's compressed form), method, flags, date, time, mode (Unix), declared (uncompressed size to claim),
    crc (to claim), zip64 (claim the sizes through a ZIP64 field)."""
    blob = bytearray()
    central = []
    for e in entries:
        name = e["name"].encode() if isinstance(e["name"], str) else e["name"]
        data = e.get("data", b"")
        method = e.get("method", 8)
        comp = e["raw"] if "raw" in e else compress(method, data)
        crc = e.get("crc", zlib.crc32(data) & 0xFFFFFFFF)
        usize = e.get("declared", len(data))
        flags = e.get("flags", 0)
        date = e.get("date", (44 << 9) | (3 << 5) | 15)  # 2024-03-15
        time = e.get("time", (12 << 11) | (30 << 5) | 29)  # 12:30:58
        zip64 = e.get("zip64", usize >= 0xFFFFFFFF)
        extra = b""
        u32, c32 = usize, len(comp)
        if zip64:
            extra = struct.pack("<HHQQ", 1, 16, usize, len(comp))
            u32 = c32 = 0xFFFFFFFF
        offset = len(blob)
        blob += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if zip64 else 20, flags, method, time, date,
                            crc, c32, u32, len(name), len(extra)) + name + extra + comp
        mode = e.get("mode")
        made_by = (3 << 8) | 20 if mode is not None else 20
        attrs = (mode << 16) if mode is not None else 0
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, 45 if zip64 else 20, flags,
                                   method, time, date, crc, c32, u32, len(name), len(extra), 0, 0, 0,
                                   attrs, offset) + name + extra)
    order = cd_order if cd_order is not None else range(len(central))
    cd_start = len(blob)
    for i in order:
        blob += central[i]
    cd_size = len(blob) - cd_start
    n = len(central)
    blob += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, cd_size, cd_start, 0)
    with open(out, "wb") as f:
        f.write(blob)


def recipe(kind):
    payload = b"quillmoor " * 200
    if kind == "methods":
        return [dict(name="stored.txt", data=payload, method=0), dict(name="deflate.txt", data=payload, method=8),
                dict(name="bzip2.txt", data=payload, method=12), dict(name="lzma.txt", data=payload, method=14),
                dict(name="zstd.txt", data=payload, method=93), dict(name="xz.txt", data=payload, method=95)], None
    if kind == "zstd":
        return [dict(name="z/one.txt", data=payload, method=93), dict(name="z/two.bin", data=bytes(range(256)) * 64,
                                                                      method=93)], None
    if kind == "order":  # data in one order, the directory in another
        return [dict(name="first.txt", data=b"1"), dict(name="second.txt", data=b"2"),
                dict(name="third.txt", data=b"3")], [2, 0, 1]
    if kind == "slip":
        return [dict(name="../evil.txt", data=b"evil"), dict(name="/etc/evil.txt", data=b"evil"),
                dict(name="a/../../evil.txt", data=b"evil"), dict(name="C:/win.ini", data=b"evil"),
                dict(name="..\\evil2.txt", data=b"evil"), dict(name="./", data=b""),
                dict(name="x/../y.txt", data=b"y"), dict(name="ok/fine.txt", data=b"fine")], None
    if kind == "symlink":  # a link that points out, then a file written "through" it
        return [dict(name="link", data=b"../outside", mode=S_IFLNK | 0o777, method=0),
                dict(name="link/planted.txt", data=b"through the link", mode=S_IFREG | 0o644),
                dict(name="abs", data=b"/tmp", mode=S_IFLNK | 0o777, method=0),
                dict(name="abs/planted.txt", data=b"through the link", mode=S_IFREG | 0o644)], None
    if kind == "declared4g":
        return [dict(name="tiny.bin", data=b"tiny", declared=1 << 32, zip64=True),
                dict(name="fine.txt", data=b"fine")], None
    if kind == "crc":
        return [dict(name="bad.txt", data=payload, crc=0x12345678), dict(name="good.txt", data=b"good")], None
    if kind == "method":
        return [dict(name="odd.bin", data=b"xxxx", method=97), dict(name="good.txt", data=b"good")], None
    if kind == "encrypted-flag":  # flag bit 0 without real encryption
        return [dict(name="plain.txt", data=b"plain"), dict(name="secret.txt", data=b"secret", flags=1)], None
    if kind == "nul":  # a NUL that would shorten "..\0x" to ".." in a C string
        return [dict(name=b"..\x00x/evil.txt", data=b"evil"), dict(name="a/ok.txt", data=b"ok")], None
    if kind == "names":
        return [dict(name="dir\\sub\\f.txt", data=b"f"), dict(name="dir\\", data=b"", method=0),
                dict(name="docs/", data=b"", method=0), dict(name="docs/readme.txt", data=b"readme"),
                dict(name="a/b/c.txt", data=b"abc")], None
    # a.txt damaged in each way, then a sound entry: extracted over an existing a.txt
    deflated = compress(8, payload)
    damaged = {
        "bad-deflate": dict(raw=b"\xff" * 64),
        "truncated": dict(raw=deflated[:len(deflated) // 2]),
        "size-too-big": dict(declared=len(payload) + 100),
        "size-too-small": dict(declared=len(payload) - 100),
        "bad-crc": dict(crc=0x12345678),
    }
    if kind in damaged:
        return [dict(name="a.txt", data=payload, **damaged[kind]), dict(name="good.txt", data=b"good")], None
    raise SystemExit("unknown kind " + kind)


if __name__ == "__main__":
    entries, order = recipe(sys.argv[1])
    write_zip(sys.argv[2], entries, order)
