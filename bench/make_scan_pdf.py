#!/usr/bin/env python3
"""Builds a PDF of scanned photos: one JPEG per page, the page as large as the image at its resolution.

    make_scan_pdf.py OUTPUT.pdf DPI IMAGE.jpg...

The JPEGs are stored as they are (DCTDecode), as a scanner's software would; make them with, say,
ImageMagick: convert -size 1275x1650 plasma:fractal -quality 85 photo.jpg
"""
import struct
import sys


def jpeg_frame(data):
    """Width, height and components from the first start-of-frame marker."""
    pos = 2
    while pos + 4 <= len(data):
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if 0xC0 <= marker <= 0xC2:
            height, width = struct.unpack(">HH", data[pos + 5:pos + 9])
            return width, height, data[pos + 9]
        pos += 2 + length
    raise ValueError("no frame header")


def main():
    output, dpi, images = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for path in images:
        data = open(path, "rb").read()
        width, height, components = jpeg_frame(data)
        w, h = width * 72 / dpi, height * 72 / dpi
        first = len(objects) + 1
        kids.append(first)
        space = b"/DeviceGray" if components == 1 else b"/DeviceRGB"
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] "
                       b"/Resources << /XObject << /Im %d 0 R >> >> /Contents %d 0 R >>"
                       % (w, h, first + 2, first + 1))
        content = b"q %.2f 0 0 %.2f 0 0 cm /Im Do Q" % (w, h)
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
                       b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n%s\nendstream"
                       % (width, height, space, len(data), data))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(output, "wb").write(out)


if __name__ == "__main__":
    main()
