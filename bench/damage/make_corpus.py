#!/usr/bin/env python3
"""Builds a corpus of damaged PDFs from real ones, for judging what the program recovers.

    make_corpus.py OUTDIR [PDF...] [--kinds cut95,cut70,...]

Without PDF arguments it makes its own sources from what a Debian machine has: manual pages typeset
by groff (gropdf and, through PostScript, Ghostscript), the PDF manuals under /usr/share/doc, copies
of them rewritten with object streams by qpdf, and a photo-like page stored as JPEG. Each source is
damaged in every way of KINDS; OUTDIR gets sources/ (the intact files) and damaged/ (NAME--KIND.pdf)
and a manifest.json mapping each damaged file to its source. The damage is deterministic. --kinds
keeps only the kinds named (all of KINDS when absent).
"""
import argparse
import glob
import gzip
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

# --- damage kinds --------------------------------------------------------------------------------


def keep_fraction(fraction):
    return lambda data, rng: data[: int(len(data) * fraction)]


def overwrite_xref(data, rng):
    """Everything from the last cross-reference section (table or stream object) becomes junk."""
    at = data.rfind(b"\nxref")
    if at < 0:
        match = None
        for match in re.finditer(rb"\n\d+ \d+ obj\s*<<[^>]*?/Type\s*/XRef", data):
            pass
        at = match.start() if match else len(data) - 64
    return data[:at] + b"#" * (len(data) - at)


def drop_startxref(data, rng):
    at = data.rfind(b"startxref")
    return data if at < 0 else data[:at] + b"%%EOF\n"


def junk_after_header(data, rng):
    line_end = data.find(b"\n") + 1
    return data[:line_end] + b"%" + bytes(rng.choice(b"abcdefgh ") for _ in range(999)) + b"\n" + data[line_end:]


def zero_block(data, rng):
    at = int(len(data) * 0.4)
    return data[:at] + bytes(8192) + data[at + 8192 :]


def flip_bytes(data, rng):
    out = bytearray(data)
    for _ in range(30):
        at = rng.randrange(64, len(out))
        out[at] ^= 1 << rng.randrange(8)
    return bytes(out)


def text_mode(data, rng):
    """An FTP ASCII-mode transfer or a mail gateway: every bare LF becomes CR LF."""
    return re.sub(rb"(?<!\r)\n", b"\r\n", data)


def header_lost(data, rng):
    return bytes(512) + data[512:]


def cut_middle(data, rng):
    start = int(len(data) * 0.45)
    return data[:start] + data[start + len(data) // 10 :]


def overwrite_object_of_type(type_name):
    def damage(data, rng):
        match = re.search(rb"\d+ \d+ obj\s*<<(?:(?!endobj).)*?/Type\s*/" + type_name + rb"\b", data, re.S)
        if not match:
            return data
        end = data.find(b"endobj", match.start())
        end = len(data) if end < 0 else end
        return data[: match.start()] + b" " * (end - match.start()) + data[end:]

    return damage


def tail_zeros(data, rng):
    at = int(len(data) * 0.75)
    return data[:at] + bytes(len(data) - at)


def junk_appended(data, rng):
    return data + bytes(rng.randrange(256) for _ in range(2048))


def xref_streams_blanked(data, rng):
    """Every cross-reference stream object turned into spaces; trailers and startxref stay."""
    out = bytearray(data)
    for match in re.finditer(rb"\d+ \d+ obj\s*<<(?:(?!endobj).)*?/Type\s*/XRef\b", data, re.S):
        end = data.find(b"endobj", match.start())
        end = len(data) if end < 0 else end + 6
        out[match.start() : end] = b" " * (end - match.start())
    return bytes(out)


def encrypted_cut(data, rng):
    """Encrypted with AES-256 and the empty user password, then cut just before its trailer (the last
    xref table, or the cross-reference stream object)."""
    with tempfile.TemporaryDirectory() as folder:
        plain, encrypted = os.path.join(folder, "plain.pdf"), os.path.join(folder, "encrypted.pdf")
        open(plain, "wb").write(data)
        done = subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--", plain, encrypted], capture_output=True)
        if done.returncode not in (0, 3):
            return data
        data = open(encrypted, "rb").read()
    at = data.rfind(b"\nxref")
    match = None
    for match in re.finditer(rb"\n\d+ \d+ obj\s*<<[^>]*?/Type\s*/XRef", data):
        pass
    if match is not None:
        at = match.start() if at < 0 else min(at, match.start())
    return data if at < 0 else data[: at + 1]


def header_line_missing(data, rng):
    """The header and comment lines gone, so that the first object starts at the file's first byte
    (every offset is then off by the lost length)."""
    match = re.search(rb"\d+ \d+ obj\b", data)
    return data if match is None or match.start() == 0 else data[match.start() :]


def junk_before_header(data, rng):
    """A mail gateway's or a download's leftovers before %PDF-: offsets stay relative to the header."""
    return b"From: scanner@example.org\r\n" + bytes(rng.choice(b"abcdefghij \r\n\x00\xff") for _ in range(700)) + data


def page_content_objects(data):
    """(page number, [content object numbers]) as qpdf lists them, or [] when qpdf cannot read the file."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "in.pdf")
        open(path, "wb").write(data)
        done = subprocess.run(["qpdf", "--show-pages", path], capture_output=True)
    pages = []
    for line in done.stdout.decode("latin-1").splitlines():
        if line.startswith("page "):
            pages.append([])
        elif pages and re.fullmatch(r"\s+\d+ \d+ R", line):
            pages[-1].append(int(line.split()[0]))
    return pages


def xref_table_entries(data, at):
    """{number: (position of its 20-byte entry, offset)} of the classic table at `at`, and its trailer's /Prev."""
    entries = {}
    if not data.startswith(b"xref", at):
        return None, None
    pos = at + 4
    while True:
        match = re.compile(rb"\s*(\d+) (\d+)[ \t]*\r?\n").match(data, pos)
        if not match:
            break
        first, count = int(match.group(1)), int(match.group(2))
        pos = match.end()
        for i in range(count):
            entry = data[pos : pos + 20]
            if entry[17:18] == b"n":
                entries[first + i] = (pos, int(entry[:10]))
            pos += 20
    trailer = re.compile(rb"\s*trailer\s*<<(.*?)>>\s*startxref", re.S).match(data, pos)
    prev = re.search(rb"/Prev\s+(\d+)", trailer.group(1)) if trailer else None
    return entries, int(prev.group(1)) if prev else None


def png_up_rows(raw, columns, predictor):
    if predictor < 10:
        return [raw[i : i + columns] for i in range(0, len(raw), columns)]
    rows, previous = [], bytes(columns)
    for i in range(0, len(raw), columns + 1):
        kind, row = raw[i], bytearray(raw[i + 1 : i + 1 + columns])
        for x in range(len(row)):
            left = row[x - 1] if x > 0 else 0
            up = previous[x]
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                corner = previous[x - 1] if x > 0 else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        previous = row
    return rows


def lazy_xref_fault(data, rng):
    """One content stream's cross-reference offset points at another object's start: the file opens
    cleanly and a reader repairs only when it draws that page (the last page that has one)."""
    wanted = [n for contents in reversed(page_content_objects(data)) for n in contents]
    end = data.rfind(b"startxref")
    match = re.compile(rb"startxref\s+(\d+)").match(data, end) if end >= 0 else None
    if not wanted or not match:
        return data
    at, seen = int(match.group(1)), set()
    # Newest section first, along /Prev: the first one that holds a wanted object is the one readers use.
    while at is not None and at not in seen and 0 <= at < len(data):
        seen.add(at)
        if data.startswith(b"xref", at):
            entries, prev = xref_table_entries(data, at)
            target = next((n for n in wanted if n in (entries or {})), None)
            if target is not None:
                others = sorted(o for n, (_, o) in entries.items() if o != entries[target][1])
                if not others:
                    return data
                position = entries[target][0]
                return data[:position] + b"%010d" % others[0] + data[position + 10 :]
        else:
            changed, prev = xref_stream_fault(data, at, wanted)
            if changed is not None:
                return changed
        at = prev
    return data


def xref_stream_fault(data, at, wanted):
    """The same fault in the cross-reference stream at `at`: its rows decoded, one offset changed, the
    rows encoded again with the same widths. Returns (new data or None, its /Prev); None when it holds
    no wanted object uncompressed, or when it is not the file's last object (a stream of another length
    would move what follows)."""
    obj = re.compile(rb"(\d+ \d+ obj\s*<<)(.*?)>>\s*stream\r?\n", re.S).match(data, at)
    if not obj or b"/XRef" not in obj.group(2):
        return None, None
    head = obj.group(2)
    prev = re.search(rb"/Prev\s+(\d+)", head)
    prev = int(prev.group(1)) if prev else None
    length = re.search(rb"/Length\s+(\d+)(?!\s+\d+\s+R)", head)
    widths = re.search(rb"/W\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s*\]", head)
    size = re.search(rb"/Size\s+(\d+)", head)
    if not length or not widths or not size or b"/FlateDecode" not in head or re.search(rb"/Filter\s*\[", head):
        return None, prev
    start = obj.end()
    stream_end = data.find(b"endstream", start + int(length.group(1)))
    if stream_end < 0 or not re.fullmatch(rb"endstream\s*endobj\s*startxref\s*\d+\s*%%EOF\s*", data[stream_end:]):
        return None, prev
    try:
        raw = zlib.decompress(data[start : start + int(length.group(1))])
    except zlib.error:
        return None, prev
    w = [int(x) for x in widths.groups()]
    index = re.search(rb"/Index\s*\[([\d\s]*)\]", head)
    index = [int(x) for x in index.group(1).split()] if index else [0, int(size.group(1))]
    predictor = re.search(rb"/Predictor\s+(\d+)", head)
    predictor = int(predictor.group(1)) if predictor else 1
    columns = sum(w)
    rows = png_up_rows(raw, columns, predictor)
    numbers = [first + i for first, count in zip(index[::2], index[1::2]) for i in range(count)]

    def field(row, k):
        begin = sum(w[:k])
        return int.from_bytes(row[begin : begin + w[k]], "big") if w[k] else (1 if k == 0 else 0)

    entries = {n: (field(r, 0), field(r, 1)) for n, r in zip(numbers, rows)}
    target = next((n for n in wanted if entries.get(n, (0, 0))[0] == 1), None)
    if target is None:
        return None, prev
    others = sorted(o for kind, o in entries.values() if kind == 1 and o != entries[target][1])
    if not others:
        return None, prev
    row = bytearray(rows[numbers.index(target)])
    row[w[0] : w[0] + w[1]] = others[0].to_bytes(w[1], "big")
    rows[numbers.index(target)] = bytes(row)
    if predictor >= 10:
        encoded, previous = bytearray(), bytes(columns)
        for r in rows:
            encoded += b"\x02" + bytes((x - y) & 255 for x, y in zip(r, previous))
            previous = r
    else:
        encoded = b"".join(rows)
    stream = zlib.compress(bytes(encoded))
    head = head[: length.start()] + b"/Length %d" % len(stream) + head[length.end() :]
    return data[: obj.start(2)] + head + b">>\nstream\n" + stream + b"\n" + data[stream_end:], prev

KINDS = {
    "cut80": keep_fraction(0.8),
    "cut50": keep_fraction(0.5),
    "cut30": keep_fraction(0.3),
    "noxref": overwrite_xref,
    "nostartxref": drop_startxref,
    "shifted": junk_after_header,
    "zeroblock": zero_block,
    "bitflips": flip_bytes,
    "textmode": text_mode,
    "noheader": header_lost,
    "midcut": cut_middle,
    "nocatalog": overwrite_object_of_type(b"Catalog"),
    "nopages": overwrite_object_of_type(b"Pages"),
    "tailzeros": tail_zeros,
    "junktail": junk_appended,
    "cut40": keep_fraction(0.4),
    "cut70": keep_fraction(0.7),
    "xrefstm": xref_streams_blanked,
    "enccut": encrypted_cut,
    "cut95": keep_fraction(0.95),
    "headerless": header_line_missing,
    "junkbefore": junk_before_header,
    "lazyxref": lazy_xref_fault,
}

# --- sources -------------------------------------------------------------------------------------


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def man_page(name):
    for section in "18":
        path = f"/usr/share/man/man{section}/{name}.{section}.gz"
        if os.path.exists(path):
            with gzip.open(path) as f:
                return f.read()
    return None


def photo_pdf(path, width=1240, height=1754):
    """One A4 page at 150 dpi holding a noisy colour picture as a baseline JPEG."""
    rgb = bytearray()
    rng = random.Random(7)
    for y in range(height):
        for x in range(width):
            rgb += bytes(((x * 3 + rng.randrange(40)) & 255, (y + rng.randrange(40)) & 255, ((x ^ y) + rng.randrange(30)) & 255))
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height) + bytes(rgb))
    jpeg = path + ".jpg"
    try:
        run(["convert", ppm, "-quality", "85", jpeg])
    finally:
        os.remove(ppm)  # never left among the sources
    image = open(jpeg, "rb").read()
    os.remove(jpeg)
    content = b"q 595 0 0 842 0 0 cm /Im0 Do Q"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n"
        % (width, height, len(image)) + image + b"\nendstream",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    write_classic_pdf(path, objects)


def write_classic_pdf(path, objects):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(path, "wb").write(out)


def write_numbered_pdf(path, header, numbered, root):
    """Objects (number, body) in the order given, with a classic xref table."""
    out = bytearray(header)
    offsets = {}
    for number, body in numbered:
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max(offsets) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    out += b"".join(b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n" for n in range(1, size))
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
    open(path, "wb").write(out)


def pages_last(source, target):
    """The same objects with the page tree and catalog moved to the end, as some Ghostscript versions
    lay a file out: a cut then keeps the content streams but no page."""
    data = open(source, "rb").read()
    objects = [(int(m.group(1)), m.group(2)) for m in re.finditer(rb"(?m)^(\d+) 0 obj\s*(.*?)\s*endobj", data, re.S)]
    tree = re.compile(rb"/Type\s*/(Page|Pages|Catalog)\b")
    root = next(n for n, body in objects if re.search(rb"/Type\s*/Catalog\b", body))
    ordered = [o for o in objects if not tree.search(o[1])] + [o for o in objects if tree.search(o[1])]
    write_numbered_pdf(target, data[: data.find(b"\n", 10) + 1], ordered, root)


def make_sources(folder):
    os.makedirs(folder, exist_ok=True)
    sources = []
    for name in ["bash", "find", "grep", "tar"]:
        text = man_page(name)
        if text is None:
            continue
        target = os.path.join(folder, f"man-{name}.pdf")
        with open(target, "wb") as f:
            run(["groff", "-Tpdf", "-man"], input=text, stdout=f, stderr=subprocess.DEVNULL)
        sources.append(target)
    for name in ["ls", "sed"]:
        text = man_page(name)
        if text is None:
            continue
        postscript = subprocess.run(["groff", "-Tps", "-man"], input=text, capture_output=True).stdout
        target = os.path.join(folder, f"gs-{name}.pdf")
        run(["ps2pdf", "-", target], input=postscript)
        sources.append(target)
        reordered = target[:-4] + "-pageslast.pdf"
        pages_last(target, reordered)
        sources.append(reordered)
    # Whatever PDF manuals the installed packages ship, each named after its package. Slim installs
    # leave empty placeholders in their place: only real PDFs count.
    for doc in sorted(glob.glob("/usr/share/doc/*/*.pdf")):
        with open(doc, "rb") as f:
            if f.read(5) != b"%PDF-":
                continue
        package = os.path.basename(os.path.dirname(doc))
        target = os.path.join(folder, f"doc-{package}.pdf")
        if target in sources:  # a package with several manuals
            target = os.path.join(folder, f"doc-{package}-{os.path.basename(doc)}")
        shutil.copyfile(doc, target)
        sources.append(target)
    for plain in [s for s in sources if "man-bash" in s or "libtasn1" in s or "gs-ls" in s]:
        # Linearized too: the first page's trailer near the start survives a cut.
        target = plain[:-4] + "-lin.pdf"
        run(["qpdf", "--object-streams=generate", "--linearize", plain, target])
        sources.append(target)
        target = plain[:-4] + "-objstm.pdf"
        run(["qpdf", "--object-streams=generate", plain, target])
        sources.append(target)
    target = os.path.join(folder, "photo.pdf")
    try:
        photo_pdf(target)
        sources.append(target)
    except (OSError, subprocess.CalledProcessError):
        print("no photo source: ImageMagick's convert makes its JPEG", file=sys.stderr)
    return sources


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("out")
    parser.add_argument("pdfs", nargs="*")
    parser.add_argument("--kinds", help="comma-separated damage kinds to make (default: all)")
    args = parser.parse_intermixed_args()
    out, given = args.out, args.pdfs
    kinds = KINDS
    if args.kinds:
        unknown = set(args.kinds.split(",")) - set(KINDS)
        if unknown:
            sys.exit(f"unknown kinds: {', '.join(sorted(unknown))}; known: {', '.join(KINDS)}")
        kinds = {k: KINDS[k] for k in args.kinds.split(",")}
    source_folder = os.path.join(out, "sources")
    if given:
        os.makedirs(source_folder, exist_ok=True)
        sources = []
        for path in given:
            target = os.path.join(source_folder, os.path.basename(path))
            shutil.copyfile(path, target)
            sources.append(target)
    else:
        sources = make_sources(source_folder)
    damaged_folder = os.path.join(out, "damaged")
    os.makedirs(damaged_folder, exist_ok=True)
    manifest = {}
    for source in sources:
        data = open(source, "rb").read()
        stem = os.path.splitext(os.path.basename(source))[0]
        for kind, damage in kinds.items():
            damaged = damage(data, random.Random(f"{stem}/{kind}"))
            if damaged == data:
                continue  # this kind does not apply to this file
            path = os.path.join(damaged_folder, f"{stem}--{kind}.pdf")
            open(path, "wb").write(damaged)
            manifest[os.path.basename(path)] = {"source": os.path.relpath(source, out), "kind": kind}
    json.dump(manifest, open(os.path.join(out, "manifest.json"), "w"), indent=1)
    print(f"{len(sources)} sources, {len(manifest)} damaged files in {damaged_folder}")


if __name__ == "__main__":
    main()
