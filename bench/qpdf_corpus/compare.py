#!/usr/bin/env python3
"""Holds what sorvane-repair recommends against what other readers get out of the same sources.

Runs `sorvane-repair --json --images when-needed -j 2 -o OUT --files-from LIST` on the PDFs of a
folder (all, or the first --limit), reads each recommended file with pdfinfo and pdftotext, and compares
it with the best of qpdf, `mutool clean` and poppler on the source (baseline.py's cache):
  - files where some tool gets pages and the program recommends nothing;
  - files whose recommended file has fewer pages than the best tool, or under 95 % of its text
    characters (non-white-space characters pdftotext prints);
  - the share of files as good as the best tool, and of those where it does better.
The program's lines are kept in OUT/results.jsonl; with --reuse they are read from there instead of
running the program again.

    bench/qpdf_corpus/compare.py /work/shared/corpus/qpdf-tests build/ci/bin/sorvane-repair \
        --baseline /tmp/qpdf-baseline.json --out /tmp/qpdf-compare
"""
import argparse
import json
import os
import re
import subprocess
import sys
from pathlib import Path

TEXT_SHARE = 0.95
TIME_LIMIT = 120


def run(args):
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIME_LIMIT,
                              preexec_fn=lambda: os.nice(10))
        return done.returncode, done.stdout
    except subprocess.TimeoutExpired:
        return -1, b""


def pages_of(path):
    status, out = run(["pdfinfo", str(path)])
    match = re.search(rb"^Pages:\s+(\d+)", out, re.M) if status == 0 else None
    return int(match.group(1)) if match else 0


def text_of(path):
    status, out = run(["pdftotext", "-q", str(path), "-"])
    return sum(1 for c in out.decode("utf-8", "replace") if not c.isspace()) if status == 0 else 0


def best_tool(entry):
    """The most pages any tool gets, the most text, and which tool got the pages."""
    tools = {"poppler": entry["poppler"], "qpdf": entry["qpdf"], "mutool": entry["mutool"]}
    pages = {name: tool.get("pages") or 0 for name, tool in tools.items()}
    text = {name: tool.get("text_chars") or 0 for name, tool in tools.items()}
    best = max(pages, key=lambda name: (pages[name], text[name]))
    return pages[best], max(text.values()), best


def repair(args, sources):
    args.out.mkdir(parents=True, exist_ok=True)
    listing = args.out / "sources.txt"
    listing.write_text("".join(f"{source}\n" for source in sources))
    repaired = args.out / "repaired"
    command = ["nice", str(args.tool), "--json", "--images", "when-needed", "-j", "2", "-o", str(repaired),
               "--files-from", str(listing)]
    print(" ".join(command), file=sys.stderr)
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    (args.out / "results.jsonl").write_bytes(done.stdout)
    (args.out / "summary.txt").write_bytes(done.stderr)
    print(f"exit status {done.returncode}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=Path)
    parser.add_argument("tool", type=Path, help="sorvane-repair, with its helpers beside it")
    parser.add_argument("--baseline", type=Path, required=True, help="baseline.py's cache")
    parser.add_argument("--out", type=Path, required=True, help="a folder for the program's outputs")
    parser.add_argument("--limit", type=int, help="only the first N files, in name order")
    parser.add_argument("--reuse", action="store_true", help="read OUT/results.jsonl, do not run the program")
    args = parser.parse_args()

    baseline = json.loads(args.baseline.read_text())["files"]
    sources = sorted(p.resolve() for p in args.folder.iterdir() if p.is_file() and p.suffix.lower() == ".pdf"
                     and p.name in baseline)
    if args.limit:
        sources = sources[:args.limit]
    if not args.reuse:
        repair(args, sources)

    results = {}
    for line in (args.out / "results.jsonl").read_text(errors="replace").splitlines():
        try:
            result = json.loads(line)
        except json.JSONDecodeError:
            continue
        results[Path(result["source"]).name] = result

    unrecommended, worse, as_good, better, rows = [], [], 0, 0, []
    for source in sources:
        name = source.name
        best_pages, best_text, best = best_tool(baseline[name])
        result = results.get(name)
        recommended = None
        if result and result.get("recommended") and result.get("output_folder"):
            recommended = Path(result["output_folder"]) / result["recommended"]
        pages = pages_of(recommended) if recommended else 0
        text = text_of(recommended) if recommended else 0
        verdict = result.get("verdict") if result else "no result"
        rows.append({"file": name, "verdict": verdict, "recommended": result.get("recommended") if result else None,
                     "pages": pages, "text_chars": text, "best_pages": best_pages, "best_text": best_text,
                     "best_tool": best})
        if best_pages > 0 and recommended is None:
            unrecommended.append((name, verdict, best_pages, best))
        if pages < best_pages or text < TEXT_SHARE * best_text:
            worse.append((name, pages, best_pages, text, best_text, best))
        else:
            as_good += 1
            better += pages > best_pages or text > best_text
    (args.out / "comparison.json").write_text(json.dumps(rows, indent=1))

    total = len(sources)
    print(f"{total} files; the recommended file is as good as the best of qpdf, mutool clean and poppler "
          f"(at least its pages and {TEXT_SHARE:.0%} of its text) on {as_good} ({100 * as_good / max(total, 1):.1f} %), "
          f"better on {better}")
    print(f"some tool gets pages, nothing recommended ({len(unrecommended)}, "
          f"{100 * len(unrecommended) / max(total, 1):.1f} %):")
    for name, verdict, best_pages, best in unrecommended:
        print(f"  {name}: {verdict}; {best} gets {best_pages} pages")
    print(f"fewer pages or under {TEXT_SHARE:.0%} of the text ({len(worse)}, {100 * len(worse) / max(total, 1):.1f} %):")
    for name, pages, best_pages, text, best_text, best in worse:
        print(f"  {name}: {pages} of {best_pages} pages ({best}), {text} of {best_text} characters")


if __name__ == "__main__":
    main()
