#!/usr/bin/env python3
# A w x h 16-bit RGB PNG of random noise (no compression to speak of).
# usage: png16_noise.py <width> <height> <out.png>
import os, struct, sys, zlib
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def chunk(t, d):
    c = struct.pack(">I", len(d)) + t + d
    return c + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
z = zlib.compressobj(1)
parts = []
for y in range(h):
    parts.append(z.compress(b"\0" + os.urandom(w * 6)))
parts.append(z.flush())
data = b"".join(parts)
with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0)))
    for i in range(0, len(data), 1 << 24):
        f.write(chunk(b"IDAT", data[i:i + (1 << 24)]))
    f.write(chunk(b"IEND", b""))
