#!/usr/bin/env python3
"""Builds a corpus of damaged PDFs from real ones, for judging what the program recovers.

    make_corpus.py OUTDIR [PDF...]

Without PDF arguments it makes its own sources from what a Debian machine has: manual pages typeset
by groff (gropdf and, through PostScript, Ghostscript), the PDF manuals under /usr/share/doc, copies
of them rewritten with object streams by qpdf, and a photo-like page stored as JPEG. Each source is
damaged in every way of KINDS; OUTDIR gets sources/ (the intact files) and damaged/ (NAME--KIND.pdf)
and a manifest.json mapping each damaged file to its source. The damage is deterministic.
"""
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
    run(["convert", ppm, "-quality", "85", jpeg])
    os.remove(ppm)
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
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    given = sys.argv[2:]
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
        for kind, damage in KINDS.items():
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
