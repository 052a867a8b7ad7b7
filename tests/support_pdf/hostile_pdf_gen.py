#!/usr/bin/python3
"""Hostile PDFs for the engine's bounds: hostile_pdf_gen.py KIND OUT [SCALE]

nested_saves     a page that nests a million graphics-state saves
huge_page        one page of 10,000,000 x 10,000,000 points, filled
compression_bomb a page drawing one image whose few kilobytes inflate to gigabytes
reference_loop   a page tree and a stream length that refer to themselves
many_pages       100,000 pages
absurd_number    a one-page file whose first object is numbered 111,111,111 and
                 whose cross-reference table is missing, so it is rebuilt

SCALE (default 1.0) shrinks the counts and sizes for quick tests.
"""
import sys
import zlib


def build(objects, root=1):
    """objects: list of bytes bodies, object n is objects[n-1]."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, root, xref)
    return bytes(out)


def stream(data, extra=b"", compress=True):
    if compress:
        data = zlib.compress(data, 9)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def one_page(content, media=b"[0 0 612 792]", resources=b"<< >>"):
    return build([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox " + media + b" /Resources " + resources + b" /Contents 4 0 R >>",
        content,
    ])


def nested_saves(scale):
    n = int(1_000_000 * scale)
    body = b"q\n" * n + b"0 0 1 rg 10 10 200 200 re f\n" + b"Q\n" * n
    return one_page(stream(body))


def huge_page(scale):
    side = int(10_000_000 * scale)
    body = b"1 0 0 rg 0 0 %d %d re f\n0 0 1 rg 0 0 %d %d re f\n" % (side, side, side // 2, side // 2)
    return one_page(stream(body), media=b"[0 0 %d %d]" % (side, side))


def compression_bomb(scale):
    side = int(40_000 * scale)  # 40,000 x 40,000 RGB: 4.8 GB once inflated
    z = zlib.compressobj(9)
    row = bytes(side * 3)
    chunks = []
    for _ in range(side):
        chunks.append(z.compress(row))
    chunks.append(z.flush())
    data = b"".join(chunks)
    image = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
             b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (side, side, len(data)) +
             data + b"\nendstream")
    content = stream(b"q 612 0 0 792 0 0 cm /Im0 Do Q\n")
    return build([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> "
        b"/Contents 4 0 R >>",
        content,
        image,
    ])


def reference_loop(scale):
    del scale
    return build([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        # The page tree's kids hold the tree itself and a page whose parent loops back.
        b"<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 6 0 R /Contents 4 0 R >>",
        b"<< /Length 5 0 R >>\nstream\n0 0 1 rg 10 10 100 100 re f\nendstream",
        b"5 0 R",
        b"<< /XObject << /X 7 0 R >> >>",
        # A form that draws itself.
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources 6 0 R /Length 8 >>\nstream\n/X Do   \nendstream",
    ])


def many_pages(scale):
    n = int(100_000 * scale)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, stream(b"0 0 1 rg 10 10 100 100 re f\n")]
    kids = []
    for i in range(n):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>")
        kids.append(b"%d 0 R" % (4 + i))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % n
    return build(objects)


def absurd_number(scale):
    first = max(int(111_111_111 * scale), 5)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    out += b"%d 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" % first
    out += b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    out += b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
    # No xref table at all: the reader finds the objects by scanning.
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\n%%%%EOF\n" % (first + 1, first)
    return bytes(out)


KINDS = {f.__name__: f for f in (nested_saves, huge_page, compression_bomb, reference_loop, many_pages, absurd_number)}

if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    scale = float(sys.argv[3]) if len(sys.argv) == 4 else 1.0
    with open(sys.argv[2], "wb") as f:
        f.write(KINDS[sys.argv[1]](scale))
