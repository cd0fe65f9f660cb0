#!/usr/bin/env python3
"""Lists the clean files of a folder of PDFs, with what tells them apart, to choose sources for
make_corpus.py from a collection the program was not tuned on.

    pick_clean.py FOLDER [--out LIST.tsv]
    pick_clean.py --choose 40 LIST.tsv          # prints a diverse choice of names, one a line

Clean: the name does not start with bad, issue- or fuzz- and holds neither "damaged" nor "broken";
`qpdf --check` passes without a warning; the file is not encrypted; and poppler draws some mark on
a page (pdftoppm at 10 dpi, as judge.py counts pages: a file of which it draws nothing cannot be
judged). Each clean file gets a row: name, bytes,
pages, text characters, pages drawn, whether it has object streams, a cross-reference stream, a
form (/AcroForm), annotations, linearization, how many fonts and which font types, and the producer.

--choose N takes files in turn, each time the one whose features are rarest among those chosen so far
(each feature counts 1 / (1 + times chosen): producer, font types, size and page-count bands, object
streams, form, annotations, linearization, text or none), at most two of a name's family (the name up
to its first digit, dash or dot); ties go to the larger file. The choice is deterministic.
"""
import argparse
import collections
import math
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from judge import drawn_pages, page_count  # noqa: E402

SKIP = re.compile(r"^(bad|issue-|fuzz-)|damaged|broken", re.I)
TIMEOUT = 30


def output(command):
    """What the command prints; None when it takes longer than TIMEOUT (such a file is left out)."""
    try:
        return subprocess.run(command, capture_output=True, timeout=TIMEOUT).stdout
    except subprocess.TimeoutExpired:
        return None


def check_clean(path):
    try:
        done = subprocess.run(["qpdf", "--check", path], capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return False
    text = (done.stdout + done.stderr).decode("latin-1")
    if done.returncode != 0 or "WARNING" in text:
        return False
    encrypted = subprocess.run(["qpdf", "--requires-password", path], capture_output=True).returncode
    return encrypted == 2  # 2: not encrypted, 3: encrypted but opens with the empty password


def producer(path):
    info = (output(["pdfinfo", path]) or b"").decode("latin-1")
    found = {}
    for line in info.splitlines():
        key, _, value = line.partition(":")
        found[key.strip()] = value.strip()
    return (found.get("Producer") or found.get("Creator") or "-").replace("\t", " ")[:40]


def features(path):
    data = open(path, "rb").read()
    fonts = output(["pdffonts", path])
    text = output(["pdftotext", "-q", path, "-"])
    if fonts is None or text is None:
        return None
    fonts = fonts.decode("latin-1")
    font_lines = fonts.splitlines()[2:]
    types = sorted({t for line in font_lines for t in ("Type 1", "Type 3", "TrueType", "CID", "Type 1C")
                    if t in line})
    return {
        "bytes": len(data),
        "pages": page_count(path),
        "chars": len(re.sub(rb"\s", b"", text)),
        "drawn": drawn_pages(path, 0),
        "objstm": b"/ObjStm" in data,
        "xrefstm": b"/XRef" in data,
        "form": b"/AcroForm" in data,
        "annots": b"/Annots" in data,
        "linearized": b"/Linearized" in data[:2048],
        "fonts": len(font_lines),
        "font_types": ",".join(types) or "-",
        "producer": producer(path),
    }


def choose(listing, count):
    lines = open(listing).read().splitlines()
    header = lines[0].split("\t")
    rows = [dict(zip(header, line.split("\t"))) for line in lines[1:]]
    rows = [row for row in rows if int(row["drawn"]) > 0]

    def traits(row):
        return {
            ("producer", row["producer"]), ("fonts", row["font_types"]),
            ("size", int(math.log2(max(int(row["bytes"]), 1)))), ("pages", int(math.log2(max(int(row["pages"]), 1)))),
            ("objstm", row["objstm"]), ("xrefstm", row["xrefstm"]), ("form", row["form"]),
            ("annots", row["annots"]), ("linearized", row["linearized"]), ("text", int(row["chars"]) > 0),
        }

    chosen, seen, families = [], collections.Counter(), {}
    while len(chosen) < count:
        best = None
        for row in rows:
            family = re.split(r"[-_.\d]", row["name"])[0]
            if row in chosen or families.get(family, 0) >= 2:
                continue
            key = (round(sum(1 / (1 + seen[t]) for t in traits(row)), 6), int(row["bytes"]), row["name"])
            if best is None or key > best[0]:
                best = (key, row, family)
        if best is None:
            break
        chosen.append(best[1])
        seen.update(traits(best[1]))
        families[best[2]] = families.get(best[2], 0) + 1
    for row in sorted(chosen, key=lambda r: r["name"]):
        print(row["name"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", help="the folder of PDFs (with --choose: the listing it gave)")
    parser.add_argument("--out")
    parser.add_argument("--choose", type=int)
    args = parser.parse_args()
    if args.choose:
        return choose(args.folder, args.choose)
    header = ["name", "bytes", "pages", "chars", "drawn", "objstm", "xrefstm", "form", "annots", "linearized",
              "fonts", "font_types", "producer"]
    out = open(args.out, "w") if args.out else sys.stdout
    print("\t".join(header), file=out, flush=True)
    count = 0
    for name in sorted(os.listdir(args.folder)):
        path = os.path.join(args.folder, name)
        if not name.lower().endswith(".pdf") or SKIP.search(name) or not check_clean(path):
            continue
        f = features(path)
        if f is None or f["drawn"] == 0:
            continue
        print("\t".join([name] + [str(int(v) if isinstance(v, bool) else v) for v in f.values()]), file=out, flush=True)
        count += 1
    print(f"{count} clean files", file=sys.stderr)


if __name__ == "__main__":
    main()
