#!/usr/bin/env python3
"""Compares the repair engine with the second implementation of its rules (engine_rules.py).

    compare_engine.py DRIVER [--random N] [--seed S] [--keep FOLDER] [--files FILE...]

DRIVER is engine_reference_driver (built with the tests). Every input, hand-made and random, is
repaired by both; result, message and output bytes must agree. Exits 1 on the first difference and
leaves the input in the folder it names.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_rules  # noqa: E402


def obj(number, body, generation=0, eol=b"\n"):
    return b"%d %d obj%s%s%sendobj%s" % (number, generation, eol, body, eol, eol)


def page(number, parent, extra=b""):
    return obj(number, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792]%s >>" % (parent, extra))


def node(number, kids, parent=None, count=None):
    refs = b" ".join(b"%d 0 R" % k for k in kids)
    text = b"<< /Type /Pages /Kids [%s] /Count %d" % (refs, count if count is not None else len(kids))
    if parent is not None:
        text += b" /Parent %d 0 R" % parent
    return obj(number, text + b" >>")


def flat_file(pages=3, info=True, tail=b""):
    parts = [b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", obj(1, b"<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone >>")]
    parts.append(node(2, range(3, 3 + pages)))
    for i in range(pages):
        parts.append(page(3 + i, 2))
    number = 3 + pages
    parts.append(obj(number, b"<< /Title (Flat) /Producer (test) >>"))
    trailer = b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n0\n%%%%EOF\n" % (
        number + 1,
        b" /Info %d 0 R" % number if info else b"",
    )
    return b"".join(parts) + trailer + tail


def hand_made():
    """Named sources that reach the rules that matter, the seven mends among them."""
    cases = {}
    six = flat_file(6)
    cut = six.find(b"endobj", six.find(b"8 0 obj")) + 6
    cases["cut right after the last page"] = six[:cut]
    cases["cut inside the last endobj"] = six[: cut - 2]
    cases["obj at the very end"] = six[:cut] + b"\n9 0 obj"
    cases["endobj at the end without line feed"] = six[:cut]
    cases["deleted page still names its parent"] = (
        b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + node(2, [3, 4]) + page(3, 2) + page(4, 2)
        + page(5, 2)
    )
    cases["kid count below a root"] = (
        b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + node(2, [10]) + node(10, [3, 4], 2)
        + page(3, 10) + page(4, 10) + page(5, 10)
    )
    cases["two parentless nodes list the old root"] = (
        b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + node(2, [10]) + node(7, [2])
        + node(8, [2]) + node(10, [3, 4], 2) + page(3, 10) + page(4, 10)
    )
    cases["info kept"] = flat_file(2)
    cases["info with line breaks"] = flat_file(2).replace(b" /Info 5 0 R", b" /Info\r\n5\n0\rR")
    cases["info names a page"] = flat_file(2).replace(b" /Info 5 0 R", b" /Info 3 0 R")
    cases["info names a missing object"] = flat_file(2).replace(b" /Info 5 0 R", b" /Info 44 0 R")
    cases["info prefix only"] = flat_file(2).replace(b" /Info 5 0 R", b" /InfoX 5 0 R")
    cases["info generation too large"] = flat_file(2).replace(b" /Info 5 0 R", b" /Info 5 65536 R")
    cases["info zero"] = flat_file(2).replace(b" /Info 5 0 R", b" /Info 0 0 R")
    cases["info last one wins"] = flat_file(2) + b"trailer\n<< /Info 9 0 R >>\n"
    cases["info with encrypt"] = flat_file(2).replace(b" >>\nstartxref", b" /Encrypt 4 0 R\n/ID[<AA><BB>] >>\nstartxref")
    cases["info at end of file"] = flat_file(2, info=False) + b"<< /Info"
    cases["page mode update"] = flat_file(2) + obj(1, b"<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines >>")
    cases["page labels only"] = b"%PDF-1.4\n" + obj(9, b"<< /PageLabels << >> >>") + page(3, 2) + node(2, [3])
    cases["parent after line feed"] = b"%PDF-1.4\n" + obj(3, b"<< /Type /Page /Parent\n2 0 R >>") + node(2, [3])
    cases["parent after two spaces"] = b"%PDF-1.4\n" + obj(3, b"<< /Type /Page /Parent  2 0 R >>") + node(2, [3])
    cases["parent tree"] = b"%PDF-1.4\n" + obj(3, b"<< /Type /Page /ParentTree 5 /Parent 2 0 R >>") + node(2, [3])
    cases["same-line endobj and obj"] = b"%PDF-1.4\n1 0 obj\n<< /A 1 >>\nendobj 4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" + node(2, [4])
    cases["stray obj"] = b"%PDF-1.4\n" + page(3, 2) + b"\n x obj y endobj\n" + node(2, [3])
    cases["page without parent"] = b"%PDF-1.4\n" + obj(3, b"<< /Type /Page >>") + obj(4, b"<< /Type /Page /Parent 0 0 R >>") + page(5, 2) + node(2, [5])
    cases["page without parent listed by a node"] = b"%PDF-1.4\n" + obj(3, b"<< /Type /Page >>") + page(5, 2) + node(2, [5, 3]) + node(6, [2], 0)
    cases["node with parent zero"] = b"%PDF-1.4\n" + node(2, [3], 0) + page(3, 2)
    cases["kid zero"] = b"%PDF-1.4\n" + obj(3, b"<< /Type /Page >>") + node(2, [0, 3, 4]) + page(4, 2)
    cases["flat"] = flat_file(3, info=False)
    cases["two level"] = (
        b"%PDF-1.5\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + node(2, [10, 11]) + node(10, [3, 4], 2)
        + node(11, [5], 2) + page(3, 10) + page(4, 10) + page(5, 11)
    )
    cases["lost intermediate node"] = (
        b"%PDF-1.5\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + node(2, [10, 11]) + node(11, [5], 2)
        + page(3, 10) + page(4, 10) + page(5, 11)
    )
    cases["cycle"] = b"%PDF-1.4\n" + node(10, [11], 11) + node(11, [10, 3], 10) + page(3, 11)
    cases["catalog without pages"] = b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Outlines 9 0 R >>") + page(3, 2) + node(2, [3])
    cases["encrypted trailer"] = flat_file(2, info=False).replace(b" >>\nstartxref", b" /Encrypt 7 0 R /ID [<A1><B2>] >>\nstartxref")
    cases["generation other than zero"] = b"%PDF-1.4\n" + page(3, 2) + obj(2, b"<< /Type /Pages /Kids [3 0 R 4 1 R] >>")
    cases["object at the first byte"] = obj(3, b"<< /Type /Page /Parent 2 0 R >>") + node(2, [3])
    cases["three spaces walk back"] = b"%PDF-1.4\nab cd 12 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" + node(2, [12])
    res = b" /Resources << /Font << /F1 9 0 R >> /ProcSet [/PDF /Text] >> /MediaBox [0 0 595 842] /Rotate 90"
    inherited = node(2, [3, 4]).replace(b" >>", res + b" >>")
    cases["inherited entries of the old root"] = (
        b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + inherited
        + obj(3, b"<< /Type /Page /Parent 2 0 R >>") + obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        + obj(9, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    )
    cases["inherited entries of a middle node"] = (
        b"%PDF-1.5\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + node(2, [10])
        + obj(10, b"<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R /CropBox [0 0 10 10] /Resources 9 0 R >>")
        + obj(3, b"<< /Type /Page /Parent 10 0 R >>")
    )
    cases["inherited entries in awkward syntax"] = b"%PDF-1.4\n" + obj(
        2, b"<</Type/Pages/Kids[3 0 R]/Count 1/X(a \\) (b) c)/Y<41>%c>>\n/Resources<</Font<</F1 9 0 R>>>>/Rotate 1/Rotate 2>>"
    ) + obj(3, b"<< /Type /Page /Parent 2 0 R >>")
    cases["inherited entry cut short"] = b"%PDF-1.4\n" + obj(
        2, b"<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 5 5] /Resources << /Font << /F1 9 0 R >>"
    ) + obj(3, b"<< /Type /Page /Parent 2 0 R >>")
    cases["value glued to the end of the node"] = b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + (
        b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] /Rotate\nendobj\n"
    ) + page(3, 2)
    cases["value running into endobj"] = b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>") + (
        b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Rotate 90endobj\n"
    ) + page(3, 2)
    wide = b" ".join(b"%d 0 R" % k for k in range(10000, 16000))
    for name, after in (("rotate", b" /Rotate 90 /MediaBox [0 0 3 3]"), ("reference", b" /Resources 12 0 R")):
        for pad in (5000, 5001):
            cases["wide root, %s after %d pad bytes" % (name, pad)] = (
                b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
                + obj(2, b"<< /Type /Pages /Kids [" + wide + b"] /J (" + b"j" * pad + b")" + after + b" >>")
                + b"".join(page(k, 2) for k in range(10000, 16000))
            )
    nested = b"%PDF-1.4\n"
    for i in range(300):
        parent = b"/Parent %d 0 R " % (99 + i) if i else b""
        nested += b"%d 0 obj\n<< /Type /Pages %s/Kids [%d 0 R] /Resources (fill\n" % (100 + i, parent, 1000 + i)
    nested += b")" * 300 + b" >>\nendobj\n" + b"".join(page(1000 + i, 100 + i) for i in range(300))
    cases["node headers nested in strings share one endobj"] = nested
    cases["no catalog, an unrelated parentless node"] = (
        b"%PDF-1.4\n" + node(2, [3]) + page(3, 2) + obj(9, b"<< /Type /Pages /Kids [] /Count 0 /Rotate 90 >>")
    )
    cases["update moved the root"] = (
        b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        + obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>") + page(3, 2)
        + obj(20, b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 2 2] >>") + page(3, 20)
        + obj(1, b"<< /Type /Catalog /Pages 20 0 R /Lang (de) >>") + obj(1, b"<< /Type /Catalog /Pages >>")
    )
    cases["catalog names no node"] = b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 7 0 R >>") + node(2, [3]) + page(3, 2)
    cases["page names itself"] = b"%PDF-1.4\n" + page(3, 3) + page(4, 2) + node(2, [4])
    cases["page names a font"] = b"%PDF-1.4\n" + page(3, 5) + page(4, 2) + obj(5, b"<< /Type /Font >>")
    cases["page names a page"] = b"%PDF-1.4\n" + page(3, 2) + page(4, 3)
    cases["node no phase writes"] = (
        b"%PDF-1.4\n" + obj(2, b"<< /Type /Pages >>") + node(10, [3], 2) + page(3, 11) + page(4, 2)
    )
    cases["parent cycle holding pages"] = b"%PDF-1.4\n" + node(10, [3, 11], 11) + node(11, [4, 10], 10) + page(3, 10) + page(4, 11)
    cases["node names itself"] = b"%PDF-1.4\n" + node(10, [3, 10], 10) + page(3, 10)
    cases["page with pages token"] = b"%PDF-1.4\n" + page(3, 2) + obj(4, b"<< /Type /Page /Parent 2 0 R /Pages 2 0 R >>")
    long = b"b" * 1_100_000  # longer than the scan window
    cases["long node across scan windows"] = b"%PDF-1.4\n" + page(3, 2) + obj(2, b"<< /Type /Pages /Kids [3 0 R] /J (" + long + b") >>") + page(4, 2)
    cases["long object with a bad number"] = b"%PDF-1.4\n" + page(3, 2) + obj(9999999999, b"(" + long + b")") + page(4, 2)
    cases["long object without endobj"] = b"%PDF-1.4\n" + page(3, 2) + b"7 0 obj\n(" + long
    cases["header inside a long object"] = b"%PDF-1.4\n" + page(3, 2) + b"5 0 obj\n(" + long + b"\n6 0 obj\n" + long + b")\nendobj\n"
    cases["long objects sharing one endobj up to the cap"] = b"%PDF-1.4\n" + page(3, 2) + b"".join(
        b"%d 0 obj\n(" % n + b"c" * 200_000 for n in range(10, 18)) + b")" * 8 + b"\nendobj\n"
    cases["empty"] = b""
    cases["header only"] = b"%PDF-2.0\n"
    cases["duplicate numbers"] = b"%PDF-1.4\n" + page(3, 2) + page(3, 2) + node(2, [3]) + obj(4, b"(a)") + obj(4, b"(b)")
    big = b"%PDF-1.4\n" + obj(1, b"<< /Type /Catalog /Pages 2 0 R /X (" + b"x" * 70000 + b") >>") + page(3, 2)
    cases["catalog over 64 KiB"] = big + node(2, [3])
    cases["node over 64 KiB"] = b"%PDF-1.4\n" + page(3, 2) + obj(2, b"<< /Type /Pages /Kids [3 0 R] /Parent 1 0 R /Pad (" + b"y" * 140000 + b") >>")
    cases["many headers share one endobj"] = b"%PDF-1.4\n" + b"".join(b"%d 0 obj\n" % n for n in range(1, 400)) + b"(x" + b"z" * 3000 + b")\nendobj\n" + page(500, 2) + node(2, [500])
    # Headers sharing one endobj, padded so that one copy would end exactly at the output cap (it is
    # copied) or one byte past it (it is skipped); the pads were found by searching with the rules.
    shared = b"%PDF-1.4\n" + page(1, 2) + b"".join(b"%d 0 obj\n" % n for n in range(3, 1203))
    shared += b"(" + b"z" * 800 + b")\nendobj\n%"
    cases["a copy ending exactly at the output cap"] = shared + b"x" * 1638 + b"\n"
    cases["a copy ending one byte past the output cap"] = shared + b"x" * 3 + b"\n"
    return cases


def random_tree_file(rng):
    """A complete file with a random page tree, optional incremental update and trailer extras."""
    number = [1]

    def fresh():
        number[0] += 1
        return number[0]

    catalog = 1
    parts = []
    root = fresh()
    pages_made = []

    def grow(parent, depth):
        kids = []
        for _ in range(rng.randint(1, 4)):
            if depth < 3 and rng.random() < 0.35:
                child = fresh()
                kids.append(child)
                grow_node = grow(child, depth + 1)
                parts.append(node(child, grow_node, parent))
            else:
                p = fresh()
                kids.append(p)
                pages_made.append(p)
                parts.append(page(p, parent))
        return kids

    root_kids = grow(root, 0)
    parts.append(node(root, root_kids))
    extra = b" /PageMode /UseOutlines" if rng.random() < 0.3 else b""
    parts.append(obj(catalog, b"<< /Type /Catalog /Pages %d 0 R%s >>" % (root, extra)))
    info = fresh()
    parts.append(obj(info, b"<< /Title (Random) >>"))
    for _ in range(rng.randint(0, 4)):
        parts.append(obj(fresh(), b"<< /Length 5 >>\nstream\nhello\nendstream"))
    rng.shuffle(parts)
    body = b"%PDF-1." + bytes([rng.choice(b"3456789")]) + b"\n" + b"".join(parts)
    trailer = b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R" % (number[0] + 1, info)
    if rng.random() < 0.2:
        trailer += b" /Encrypt %d 0 R /ID [<01><02>]" % info
    body += trailer + b" >>\nstartxref\n0\n%%EOF\n"
    if rng.random() < 0.3 and pages_made:
        # an incremental update that drops one page from its parent's /Kids
        body += obj(catalog, b"<< /Type /Catalog /Pages %d 0 R /PageLayout /OneColumn >>" % root)
    return body


def random_graph_file(rng):
    """Page-tree objects whose /Kids and /Parent entries point anywhere: shared kids, cycles, chains."""
    count = rng.randint(2, 14)
    numbers = list(range(1, count + 1))
    parts = [b"%PDF-1.4\n"]
    for n in numbers:
        roll = rng.random()
        parent = rng.choice(numbers + [0, 99])
        if roll < 0.45:
            parts.append(page(n, parent))
        elif roll < 0.9:
            kids = [rng.choice(numbers + [0]) for _ in range(rng.randint(0, 4))]
            parts.append(node(n, kids, parent if rng.random() < 0.7 else None))
        elif roll < 0.95:
            parts.append(obj(n, b"<< /Info %d 0 R >>" % rng.choice(numbers)))
        else:
            parts.append(obj(n, b"<< /Type /Catalog /Pages %d 0 R >>" % rng.choice(numbers)))
    for i, part in enumerate(parts):
        if b"/Type /Pages" in part and rng.random() < 0.5:
            entry = rng.choice([b" /Rotate 90", b" /MediaBox [0 0 5 5]", b" /Resources 9 0 R", b" /Rotate"])
            glue = rng.choice([b" >>", b"\n", b""])
            parts[i] = part.replace(b" >>", entry + glue, 1) if glue != b" >>" else part.replace(b" >>", entry + b" >>", 1)
    if rng.random() < 0.5:
        # a deep chain below one node
        depth = rng.randint(2, 40)
        top = count + 1
        parts.append(node(top, [top + 1], rng.choice(numbers)))
        for level in range(1, depth):
            parts.append(node(top + level, [top + level + 1], top + level - 1))
        parts.append(page(top + depth, top + depth - 1))
    body = parts[1:]
    rng.shuffle(body)
    return parts[0] + b"".join(body) + b"trailer\n<< /Info %d 0 R >>\n" % rng.choice(numbers)


TOKENS = [b" obj", b"endobj", b"/Page", b"/Pages", b"/Parent", b"/Kids", b"[", b"]", b"0 R", b"\n", b"\r",
          b"/Catalog", b"/Info", b"/Encrypt", b"/ID[", b" ", b"\x00", b"/PageMode", b"/Parent\n", b"5 0 obj",
          b"/Resources", b"/MediaBox [0 0 9 9]", b"<<", b">>", b"(", b")", b"\\", b"%", b"<", b"9 0 R"]


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        what = rng.random()
        if what < 0.25 and data:
            del data[rng.randrange(len(data)) :]
        elif what < 0.5 and data:
            at = rng.randrange(len(data))
            del data[at : at + rng.randint(1, 40)]
        elif what < 0.8:
            at = rng.randrange(len(data) + 1)
            data[at:at] = rng.choice(TOKENS)
        elif data:
            data[rng.randrange(len(data))] = rng.randrange(256)
    return bytes(data)


def random_inputs(rng, count):
    for i in range(count):
        base = random_tree_file(rng) if i % 2 == 0 else random_graph_file(rng)
        yield "random %d" % i, base if rng.random() < 0.2 else mutate(rng, base)


def compare(driver, inputs, folder):
    process = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    agreed = 0
    try:
        for name, source in inputs:
            source_path = os.path.join(folder, "source.pdf")
            target_path = os.path.join(folder, "target.pdf")
            with open(source_path, "wb") as f:
                f.write(source)
            if os.path.exists(target_path):
                os.remove(target_path)
            process.stdin.write("%s\t%s\n" % (source_path, target_path))
            process.stdin.flush()
            answer = process.stdout.readline().rstrip("\n")
            engine_target = None
            if os.path.exists(target_path):
                with open(target_path, "rb") as f:
                    engine_target = f.read()
            ok, message, expected = engine_rules.repair(source)
            expected_answer = "ok" if ok else message
            if answer != expected_answer or engine_target != expected:
                keep = os.path.join(folder, "differs.pdf")
                os.replace(source_path, keep)
                if expected is not None:
                    with open(os.path.join(folder, "expected.pdf"), "wb") as f:
                        f.write(expected)
                print("differs on %r: engine %r, rules %r; source kept as %s" % (name, answer, expected_answer, keep))
                return agreed, False
            agreed += 1
    finally:
        process.stdin.close()
        process.wait()
    return agreed, True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("--random", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="folder for the inputs (default: a temporary one)")
    parser.add_argument("--files", nargs="*", default=[], help="existing files to compare as well")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    folder = args.keep or tempfile.mkdtemp(prefix="engine-compare-")
    os.makedirs(folder, exist_ok=True)

    def inputs():
        for path in args.files:
            with open(path, "rb") as f:
                yield path, f.read()
        yield from hand_made().items()
        yield from random_inputs(rng, args.random)

    agreed, same = compare(args.driver, inputs(), folder)
    print("%d inputs agree byte for byte" % agreed)
    if same and not args.keep:
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
