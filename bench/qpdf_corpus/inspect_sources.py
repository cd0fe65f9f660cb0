#!/usr/bin/env python3
"""Runs sorvane-inspect on every PDF of a folder and holds its judgement against poppler's.

Where poppler draws every page of a source (baseline.py's cache), the inspector should judge every page
readable. Lists the sources where it does not, with the inspector's page states and first messages
and poppler's errors and marks, so that each exception can be explained by what a reader shows; then
the files poppler cannot draw whole that the inspector judges readable, for a look the other way; then
page by page, where the two disagree on whether a page shows anything.

    bench/qpdf_corpus/inspect_sources.py /work/shared/corpus/qpdf-tests build/ci/bin/sorvane-inspect \
        --baseline /tmp/qpdf-baseline.json --cache /tmp/qpdf-inspect.json
"""
import argparse
import json
import multiprocessing
import os
import subprocess
import sys
from pathlib import Path

TIME_LIMIT = 300


def inspect(job):
    inspector, source = job
    try:
        done = subprocess.run([inspector, str(source)], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIME_LIMIT, preexec_fn=lambda: os.nice(10))
        line = done.stdout.decode("utf-8", "replace").strip()
        result = json.loads(line) if done.returncode == 0 and line else None
        return source.name, {"status": done.returncode, "line": result,
                             "stderr": done.stderr.decode("utf-8", "replace")[:300]}
    except subprocess.TimeoutExpired:
        return source.name, {"status": -1, "line": None, "stderr": "timed out"}
    except json.JSONDecodeError:
        return source.name, {"status": done.returncode, "line": None, "stderr": "not JSON: " + line[:200]}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=Path)
    parser.add_argument("inspector")
    parser.add_argument("--baseline", type=Path, required=True, help="baseline.py's cache")
    parser.add_argument("--cache", type=Path, required=True, help="the inspector's lines, kept here")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--refresh", action="store_true", help="inspect every file again")
    args = parser.parse_args()

    baseline = json.loads(args.baseline.read_text())["files"]
    cache = {} if args.refresh or not args.cache.exists() else json.loads(args.cache.read_text())
    sources = sorted(p for p in args.folder.iterdir() if p.is_file() and p.suffix.lower() == ".pdf")
    todo = [(args.inspector, p) for p in sources if p.name not in cache]
    with multiprocessing.Pool(max(1, min(args.jobs, 2))) as pool:
        for name, entry in pool.imap_unordered(inspect, todo):
            cache[name] = entry
    args.cache.write_text(json.dumps(cache, indent=1, sort_keys=True))

    failed = [name for name, entry in cache.items() if entry["line"] is None]
    missed, overrated, agreed = [], [], 0
    for source in sources:
        poppler = baseline.get(source.name, {}).get("poppler")
        line = cache[source.name]["line"]
        if poppler is None or line is None:
            continue
        whole = poppler["reads_every_page"]
        readable = line["readable_pages"] == line["pages"] and line["limit"] == ""
        if whole and not readable:
            missed.append(source.name)
        elif not whole and poppler["pages"] and readable:
            overrated.append(source.name)
        elif whole:
            agreed += 1

    # Page by page, where both judged the page: what the inspector says against what poppler draws.
    page_kinds = {"not readable, poppler shows marks": [], "blank by design, poppler shows marks": [],
                  "drawn, poppler shows nothing": []}
    for source in sources:
        poppler = baseline.get(source.name, {}).get("poppler", {})
        line = cache[source.name]["line"]
        if line is None or not poppler.get("page_drawing"):
            continue
        for number, (state, drawing) in enumerate(zip(line["page_states"], poppler["page_drawing"]), 1):
            if not drawing["drawn"]:
                continue
            if state in "lu" and drawing["shows"]:
                page_kinds["not readable, poppler shows marks"].append(f"{source.name} page {number} ({state})")
            elif state == "b" and drawing["shows"]:
                page_kinds["blank by design, poppler shows marks"].append(f"{source.name} page {number}")
            elif state in "cr" and not drawing["shows"]:
                page_kinds["drawn, poppler shows nothing"].append(f"{source.name} page {number} ({state})")

    def show(name):
        line = cache[name]["line"]
        poppler = baseline[name]["poppler"]
        errors = sorted({e for page in poppler.get("page_drawing", []) for e in page["errors"]})
        print(f"  {name}: pages {line['pages']} (poppler {poppler['pages']}), readable {line['readable_pages']},"
              f" lost {line['lost_pages']}, states {line['page_states'][:40]!r}, limit {line['limit']!r}")
        for message in line["messages"][:3]:
            print(f"      inspector: {message}")
        for error in errors[:3]:
            print(f"      poppler: {error}")
        shown = "".join("m" if page["shows"] else "-" for page in poppler.get("page_drawing", []))
        print(f"      poppler draws marks on pages {shown[:40]!r} (m marks, - nothing), "
              f"extracts {poppler['text_chars']} characters")

    whole_count = sum(1 for s in sources if baseline.get(s.name, {}).get("poppler", {}).get("reads_every_page"))
    print(f"{len(sources)} sources; poppler draws every page of {whole_count}; "
          f"the inspector judges all of them readable in {agreed}")
    print(f"poppler draws every page, the inspector does not ({len(missed)}):")
    for name in missed:
        show(name)
    print(f"poppler misses pages, the inspector judges all readable ({len(overrated)}):")
    for name in overrated:
        show(name)
    print(f"the inspector gave no line ({len(failed)}): {', '.join(sorted(failed))}")
    for kind, pages in page_kinds.items():
        print(f"pages {kind} ({len(pages)}):")
        for page in pages:
            print(f"  {page}")


if __name__ == "__main__":
    main()
