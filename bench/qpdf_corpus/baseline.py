#!/usr/bin/env python3
"""What other readers get out of each PDF of a folder: pages and text characters, cached as JSON.

For every source, three tools:
  poppler  pdfinfo (pages), pdftotext (text), pdftoppm at low resolution (which pages it draws, with
           the errors it reports for each page and whether the page shows anything);
  qpdf     `qpdf --check` (exit status), `qpdf --show-npages`, and the file qpdf rewrites, read by
           pdfinfo and pdftotext;
  mutool   the file `mutool clean` writes, read by pdfinfo and pdftotext.
Text characters are those pdftotext prints that are not white space. Entries already in the cache are
kept unless --refresh; the cache records the tools' versions. Runs at most --jobs processes, niced.

    bench/qpdf_corpus/baseline.py /work/shared/corpus/qpdf-tests --cache /tmp/qpdf-baseline.json
"""
import argparse
import json
import multiprocessing
import os
import re
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

TIME_LIMIT = 60  # seconds per tool run
MEMORY_LIMIT = 2 << 30
RESOLUTION = 18  # dots per inch for pdftoppm: enough to tell a blank page from a drawn one


def limit_child():
    os.nice(10)
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run(args, **kwargs):
    """(exit status, stdout bytes, stderr text); status -1 on time out."""
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIME_LIMIT,
                              preexec_fn=limit_child, **kwargs)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, b"", "timed out"


def text_chars(data):
    return sum(1 for c in data.decode("utf-8", "replace") if not c.isspace() and c != "\f")


def pdfinfo_pages(path):
    status, out, _ = run(["pdfinfo", str(path)])
    if status != 0:
        return None
    match = re.search(rb"^Pages:\s+(\d+)", out, re.M)
    return int(match.group(1)) if match else None


def pdftotext_chars(path, first=None, last=None):
    args = ["pdftotext", "-q"]
    if first is not None:
        args += ["-f", str(first), "-l", str(last)]
    status, out, _ = run(args + [str(path), "-"])
    return text_chars(out) if status == 0 else None


def read_pgm(path):
    """Pixels of a binary PGM (P5, 8-bit) as bytes."""
    data = path.read_bytes()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    return data[position + 1:]


def drawn_pages(path, pages, scratch):
    """Per page: drawn (a picture came out), shows something (a pixel darker than paper), errors."""
    result = []
    prefix = Path(scratch) / "page"
    status, _, err = run(["pdftoppm", "-r", str(RESOLUTION), "-gray", str(path), str(prefix)])
    whole_run_errors = [line for line in err.splitlines() if line.strip()]
    pictures = sorted(Path(scratch).glob("page-*.pgm"))
    by_number = {int(re.search(r"-(\d+)\.pgm$", p.name).group(1)): p for p in pictures}
    for number in range(1, pages + 1):
        entry = {"drawn": number in by_number, "shows": False, "errors": []}
        if number in by_number:
            try:
                entry["shows"] = any(value < 250 for value in read_pgm(by_number[number]))
            except (ValueError, IndexError):
                entry["drawn"] = False
        result.append(entry)
    for picture in pictures:
        picture.unlink()
    if whole_run_errors or status != 0:
        # Tell which page the errors belong to: draw each page on its own.
        for number in range(1, pages + 1):
            page_status, _, page_err = run(["pdftoppm", "-r", "1", "-gray", "-f", str(number), "-l",
                                            str(number), str(path), str(prefix)])
            result[number - 1]["errors"] = [line for line in page_err.splitlines() if line.strip()][:5]
            if page_status != 0:
                result[number - 1]["drawn"] = False
            for picture in Path(scratch).glob("page-*.pgm"):
                picture.unlink()
    return result


def read_written(path):
    """Pages and text of a file one tool wrote; nothing when it wrote none."""
    if not path.exists() or path.stat().st_size == 0:
        return {"pages": None, "text_chars": None}
    return {"pages": pdfinfo_pages(path), "text_chars": pdftotext_chars(path)}


def measure(source):
    with tempfile.TemporaryDirectory(prefix="qpdf-baseline-") as scratch:
        entry = {"size": source.stat().st_size}

        pages = pdfinfo_pages(source)
        poppler = {"pages": pages, "text_chars": pdftotext_chars(source)}
        if pages:
            poppler["page_text_chars"] = [pdftotext_chars(source, n, n) for n in range(1, pages + 1)]
            poppler["page_drawing"] = drawn_pages(source, pages, scratch)
            poppler["reads_every_page"] = all(p["drawn"] for p in poppler["page_drawing"])
        else:
            poppler["reads_every_page"] = False
        entry["poppler"] = poppler

        check_status, check_out, check_err = run(["qpdf", "--check", str(source)])
        npages_status, npages_out, _ = run(["qpdf", "--show-npages", str(source)])
        written = Path(scratch) / "qpdf.pdf"
        write_status, _, _ = run(["qpdf", str(source), str(written)])
        qpdf = {"check_status": check_status,
                "check_clean": check_status == 0 and b"WARNING" not in check_out and not check_err.strip(),
                "show_npages": int(npages_out) if npages_status in (0, 3) and npages_out.strip().isdigit()
                else None,
                "write_status": write_status}
        qpdf.update(read_written(written) if write_status in (0, 3) else {"pages": None, "text_chars": None})
        entry["qpdf"] = qpdf

        cleaned = Path(scratch) / "mutool.pdf"
        clean_status, _, _ = run(["mutool", "clean", str(source), str(cleaned)])
        mutool = {"clean_status": clean_status}
        mutool.update(read_written(cleaned) if clean_status == 0 else {"pages": None, "text_chars": None})
        entry["mutool"] = mutool
    return source.name, entry


def tool_versions():
    versions = {}
    for name, args in {"qpdf": ["qpdf", "--version"], "mutool": ["mutool", "-v"],
                       "poppler": ["pdfinfo", "-v"]}.items():
        _, out, err = run(args)
        text = (out.decode("utf-8", "replace") + err).strip().splitlines()
        versions[name] = text[0] if text else "?"
    return versions


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=Path)
    parser.add_argument("--cache", type=Path, required=True)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--refresh", action="store_true", help="measure every file again")
    args = parser.parse_args()

    cache = {}
    if args.cache.exists() and not args.refresh:
        cache = json.loads(args.cache.read_text())
    files = cache.setdefault("files", {})
    cache["tools"] = tool_versions()
    sources = sorted(p for p in args.folder.iterdir() if p.is_file() and p.suffix.lower() == ".pdf")
    todo = [p for p in sources if p.name not in files]
    print(f"{len(sources)} files, {len(todo)} to measure", file=sys.stderr)
    with multiprocessing.Pool(max(1, min(args.jobs, 2))) as pool:
        for done, (name, entry) in enumerate(pool.imap_unordered(measure, todo), 1):
            files[name] = entry
            if done % 25 == 0 or done == len(todo):
                print(f"  {done}/{len(todo)}", file=sys.stderr)
                args.cache.write_text(json.dumps(cache, indent=1, sort_keys=True))
    args.cache.write_text(json.dumps(cache, indent=1, sort_keys=True))


if __name__ == "__main__":
    main()
