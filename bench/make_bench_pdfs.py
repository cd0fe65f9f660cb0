#!/usr/bin/env python3
"""Writes the large PDFs the engine benchmark runs on (generated, never committed).

    make_bench_pdfs.py FOLDER [--scale S]

images.pdf      a few dozen pages, each with one big image stream (about 200 MB at scale 1)
pages.pdf       40,000 pages, about 80,000 small objects, two-level page tree
pages2x.pdf     the same with twice the pages and objects (for the doubling check)
*-noxref.pdf    the same files with the cross-reference table and trailer overwritten
All use classic cross-reference tables (no object streams).

With --hostile, three inputs that once made the engine's time or memory run away instead:
deep.pdf        a page tree 80,000 levels deep (about 8 MB)
shared-endobj.pdf  20,000 object headers that share one endobj (about 160 KB)
page-tokens.pdf one page and 64 MB of /Page tokens
"""
import argparse
import os
import random


def write_pdf(path, objects, root):
    """objects: list of (number, bytes) in file order."""
    offsets = {}
    with open(path, "wb") as out:
        out.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        for number, body in objects:
            offsets[number] = out.tell()
            out.write(b"%d 0 obj\n" % number)
            out.write(body)
            out.write(b"\nendobj\n")
        xref = out.tell()
        size = max(offsets) + 1
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for number in range(1, size):
            if number in offsets:
                out.write(b"%010d 00000 n \n" % offsets[number])
            else:
                out.write(b"0000000000 65535 f \n")
        out.write(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref))


def destroy_xref(source, target):
    """Copies source and overwrites everything from "xref" to the end with junk of the same length."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    at = data.rfind(b"\nxref\n") + 1
    junk = bytes(random.Random(7).randrange(32, 127) for _ in range(len(data) - at))
    data[at:] = junk.replace(b"obj", b"ojb").replace(b"/Pa", b"/pa").replace(b"/ID", b"/id")
    with open(target, "wb") as f:
        f.write(data)


def images_pdf(path, images, image_bytes):
    objects = []
    catalog, root = 1, 2
    pages = []
    number = 3
    for i in range(images):
        page, content, image = number, number + 1, number + 2
        number += 3
        pages.append(page)
        data = os.urandom(image_bytes)
        objects.append((image, b"<< /Type /XObject /Subtype /Image /Width 1000 /Height %d /ColorSpace /DeviceGray "
                               b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (image_bytes // 1000, len(data))
                        + data + b"\nendstream"))
        draw = b"q 500 0 0 500 50 50 cm /Im0 Do Q"
        objects.append((content, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(draw), draw)))
        objects.append((page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                              b"/Resources << /XObject << /Im0 %d 0 R >> >> >>" % (content, image)))
    kids = b" ".join(b"%d 0 R" % p for p in pages)
    objects.insert(0, (root, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, len(pages))))
    objects.insert(0, (catalog, b"<< /Type /Catalog /Pages 2 0 R >>"))
    write_pdf(path, objects, catalog)


def pages_pdf(path, page_count, per_node=200):
    catalog, root = 1, 2
    nodes = (page_count + per_node - 1) // per_node
    node_numbers = list(range(3, 3 + nodes))
    number = 3 + nodes
    objects = [(catalog, b"<< /Type /Catalog /Pages 2 0 R >>"),
               (root, b"<< /Type /Pages /Kids [%s] /Count %d >>"
                % (b" ".join(b"%d 0 R" % n for n in node_numbers), page_count))]
    font = number
    number += 1
    objects.append((font, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"))
    for n, node in enumerate(node_numbers):
        kids = []
        body = []
        for i in range(min(per_node, page_count - n * per_node)):
            page, content = number, number + 1
            number += 2
            kids.append(page)
            text = b"BT /F1 24 Tf 72 700 Td (Page %d) Tj ET" % (n * per_node + i + 1)
            body.append((content, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text)))
            body.append((page, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                               b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (node, content, font)))
        objects.append((node, b"<< /Type /Pages /Parent 2 0 R /Kids [%s] /Count %d >>"
                        % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))))
        objects.extend(body)
    write_pdf(path, objects, catalog)


def deep_pdf(path, depth):
    # node k has the single kid k + 1; the last node holds the one page
    objects = [(1, b"<< /Type /Catalog /Pages 2 0 R >>")]
    for level in range(depth):
        number = 2 + level
        parent = b" /Parent %d 0 R" % (number - 1) if level else b""
        objects.append((number, b"<< /Type /Pages /Kids [%d 0 R] /Count 1%s >>" % (number + 1, parent)))
    objects.append((2 + depth, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] >>" % (1 + depth)))
    write_pdf(path, objects, 1)


def shared_endobj_pdf(path, headers):
    with open(path, "wb") as out:
        out.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n")
        for number in range(3, 3 + headers):
            out.write(b"%d 0 obj\n" % number)
        out.write(b"(shared)\nendobj\n%%EOF\n")


def page_tokens_pdf(path, megabytes):
    with open(path, "wb") as out:
        out.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n2 0 obj\n(")
        chunk = b"/Page " * (1 << 16)
        for _ in range(megabytes * (1 << 20) // len(chunk)):
            out.write(chunk)
        out.write(b")\nendobj\n%%EOF\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies sizes and counts")
    parser.add_argument("--hostile", action="store_true", help="write only the three hostile inputs")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    join = lambda name: os.path.join(args.folder, name)
    if args.hostile:
        deep_pdf(join("deep.pdf"), max(2, int(80_000 * args.scale)))
        shared_endobj_pdf(join("shared-endobj.pdf"), max(2, int(20_000 * args.scale)))
        page_tokens_pdf(join("page-tokens.pdf"), max(1, int(64 * args.scale)))
        return
    images_pdf(join("images.pdf"), max(1, int(40 * args.scale)), 5_000_000)
    pages_pdf(join("pages.pdf"), max(1, int(40_000 * args.scale)))
    pages_pdf(join("pages2x.pdf"), max(2, int(80_000 * args.scale)))
    for name in ("images", "pages", "pages2x"):
        destroy_xref(join(name + ".pdf"), join(name + "-noxref.pdf"))


if __name__ == "__main__":
    main()
