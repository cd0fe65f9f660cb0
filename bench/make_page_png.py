#!/usr/bin/env python3
"""A photo-like page image as sorvane-page-images writes them, for timing the image writer alone.

    make_page_png.py OUT.png WIDTH HEIGHT CHANNELS

CHANNELS is 1 (grey) or 3 (RGB). The PNG's chunks are IHDR, pHYs (150 dpi), IDAT... and IEND, so the
writer takes it without Qt's decoder. Its pixels are a gradient with noise in every row: the JPEG is
the smaller encoding and runs to the end of the page.
"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def main():
    out, width, height, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    row_bytes = width * channels
    gradient = bytes(x * 255 // row_bytes for x in range(row_bytes))
    # A few dozen noisy rows, shifted and repeated: pure Python could not make every row anew in time.
    rows = [bytes((g + (n & 0x1F)) & 0xFF for g, n in zip(gradient, os.urandom(row_bytes))) for _ in range(61)]
    deflate = zlib.compressobj(1)
    parts = []
    for y in range(height):
        row = rows[(y * 7) % len(rows)]
        shift = (y * 13) % row_bytes
        parts.append(deflate.compress(b"\x00" + row[shift:] + row[:shift]))
    parts.append(deflate.flush())
    data = b"".join(parts)
    colour_type = 2 if channels == 3 else 0
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += chunk(b"pHYs", struct.pack(">IIB", 5906, 5906, 1))
    for at in range(0, len(data), 1 << 20):
        png += chunk(b"IDAT", data[at:at + (1 << 20)])
    png += chunk(b"IEND", b"")
    with open(out, "wb") as file:
        file.write(png)


if __name__ == "__main__":
    main()
