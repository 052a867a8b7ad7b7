#!/usr/bin/python3
"""Generates the benchmark data of archive_peers.sh.

    archive_data_gen.py many-entries OUT.zip COUNT   a ZIP of COUNT tiny entries
    archive_data_gen.py mixed DIR MIB                a tree of about MIB MiB, mixed sizes and kinds
    archive_data_gen.py small DIR COUNT              COUNT small text files in nested folders
"""
import os
import random
import sys
import zipfile

WORDS = ("quill moor archive folder pane entry central directory deflate level "
         "stream window buffer header record signature method extract create").split()


def text(rng, size):
    out = []
    n = 0
    while n < size:
        w = rng.choice(WORDS)
        out.append(w)
        n += len(w) + 1
    return (" ".join(out)[:size]).encode()


def many_entries(out, count):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for i in range(count):
            z.writestr(f"d{i // 1000:03d}/f{i:06d}.txt", f"entry {i}\n")


def mixed(root, mib):
    rng = random.Random(11)
    target = mib << 20
    written = 0
    i = 0
    # A few big files, many medium ones, lots of small ones; half text, half noise.
    plan = [(64 << 20, 6), (1 << 20, 200), (16 << 10, 4000)]
    for size, count in plan:
        for _ in range(count):
            if written >= target:
                return
            d = os.path.join(root, f"g{i % 37:02d}", f"h{i % 5}")
            os.makedirs(d, exist_ok=True)
            data = os.urandom(size) if i % 2 else text(rng, size)
            with open(os.path.join(d, f"file{i:05d}.bin"), "wb") as f:
                f.write(data)
            written += size
            i += 1


def small(root, count):
    rng = random.Random(5)
    for i in range(count):
        d = os.path.join(root, f"p{i % 50:02d}", f"q{i % 7}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"s{i:05d}.txt"), "wb") as f:
            f.write(text(rng, rng.randint(512, 8192)))


if __name__ == "__main__":
    kind, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    {"many-entries": many_entries, "mixed": mixed, "small": small}[kind](out, n)
