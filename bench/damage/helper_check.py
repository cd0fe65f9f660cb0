#!/usr/bin/env python3
"""Runs the repaired-copy helper alone on a damaged corpus and judges each copy against its intact
source with poppler, per damage kind; also times the helper.

    helper_check.py HELPER CORPUS [--kinds cut40,cut70,...] [--intact] [--json FILE] [--repeat N]

CORPUS is a folder made by make_corpus.py. For each damaged file of the kinds asked for (all when
none), `HELPER quorinposter DAMAGED COPY` is run; the copy is judged like judge.py judges a
candidate: its page count (pdfinfo), the share of the source's words it carries (pdftotext, multiset
recall), and whether it is useful (a page, and a recall of at least 0.05, or drawn pages for a source
without text). A copy is whole when it has the source's page count and a recall of at least 0.9.
Warnings the helper prints ("warning: CODE") and its exit status are counted per kind.

With --intact, the intact sources are run too, as the kind "intact".

With --repeat N, each run is timed N times and the fastest counts; the sum per kind is printed, so
that two builds of the helper can be compared on files that do not need a given step. With
--baseline OTHER, OTHER is timed on the same files, its runs taking turns with HELPER's so that a
change in the machine's load falls on both, and the sums of both and their ratio are printed.
"""
import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import judge  # noqa: E402


def timed_run(helper, damaged, copy):
    if os.path.exists(copy):
        os.remove(copy)
    start = time.perf_counter()
    done = subprocess.run([helper, "quorinposter", damaged, copy], capture_output=True, timeout=1800)
    return done, time.perf_counter() - start


def run_helper(helper, damaged, copy, repeat, baseline=None):
    fastest = None
    baseline_fastest = None
    for _ in range(repeat):
        if baseline is not None:
            _, elapsed = timed_run(baseline, damaged, copy + ".baseline.pdf")
            baseline_fastest = elapsed if baseline_fastest is None else min(baseline_fastest, elapsed)
        done, elapsed = timed_run(helper, damaged, copy)
        fastest = elapsed if fastest is None else min(fastest, elapsed)
    warnings = [line[len("warning: "):] for line in done.stderr.decode("utf-8", "replace").splitlines()
                if line.startswith("warning: ")]
    return done.returncode, warnings, fastest, baseline_fastest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("helper")
    parser.add_argument("corpus")
    parser.add_argument("--kinds", help="comma-separated damage kinds; all when left out")
    parser.add_argument("--json", help="write every judgement to this file")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--intact", action="store_true", help="run the intact sources too")
    parser.add_argument("--baseline", help="another build of the helper, timed on the same files")
    args = parser.parse_args()
    manifest = json.load(open(os.path.join(args.corpus, "manifest.json")))
    runs = [(os.path.join(args.corpus, "damaged", name), entry) for name, entry in sorted(manifest.items())]
    if args.intact:
        for source in sorted({entry["source"] for entry in manifest.values()}):
            runs.append((os.path.join(args.corpus, source), {"source": source, "kind": "intact"}))
    kinds = set(args.kinds.split(",")) if args.kinds else None
    sources = {}
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for damaged, entry in runs:
            if kinds is not None and entry["kind"] not in kinds and entry["kind"] != "intact":
                continue
            source_path = os.path.join(args.corpus, entry["source"])
            if source_path not in sources:
                sources[source_path] = judge.SourceMeasure(source_path)
            source = sources[source_path]
            copy = os.path.join(scratch, "copy.pdf")
            status, warnings, seconds, baseline = run_helper(args.helper, damaged, copy, args.repeat, args.baseline)
            row = {"file": os.path.basename(damaged), "kind": entry["kind"], "status": status, "warnings": warnings,
                   "seconds": round(seconds, 3), "baseline_seconds": round(baseline or 0, 3), "pages": 0, "source_pages": source.pages, "recall": 0.0,
                   "useful": False, "whole": False}
            if status == 0 and os.path.exists(copy):
                measured = judge.judge_candidate(copy, source)
                row["pages"] = judge.page_count(copy)
                row["recall"] = measured["recall"]
                row["useful"] = measured["useful"]
                row["whole"] = row["pages"] == source.pages and (measured["recall"] >= 0.9 or not source.has_text)
            rows.append(row)
    if args.json:
        json.dump(rows, open(args.json, "w"), indent=1)
    summarize(rows)
    if args.baseline:
        compare_times(rows)


def compare_times(rows):
    by_kind = collections.defaultdict(list)
    for row in rows:
        by_kind[row["kind"]].append(row)
    print(f"{'kind':<12} {'baseline s':>10} {'helper s':>9} {'change':>7}")
    for kind, group in sorted(by_kind.items()):
        baseline = sum(r["baseline_seconds"] for r in group)
        helper = sum(r["seconds"] for r in group)
        print(f"{kind:<12} {baseline:>10.2f} {helper:>9.2f} {100 * (helper / baseline - 1):>+6.1f}%")


def summarize(rows):
    by_kind = collections.defaultdict(list)
    for row in rows:
        by_kind[row["kind"]].append(row)
    print(f"{'kind':<12} {'files':>5} {'copy':>5} {'useful':>6} {'whole':>5} {'recall':>6} {'seconds':>8}  warnings")
    for kind, group in sorted(by_kind.items()):
        warned = collections.Counter(w for r in group for w in r["warnings"])
        statuses = collections.Counter(r["status"] for r in group if r["status"] not in (0, 1))
        notes = ", ".join(f"{w}: {n}" for w, n in sorted(warned.items()))
        notes += "".join(f", exit {s}: {n}" for s, n in sorted(statuses.items()))
        print(f"{kind:<12} {len(group):>5} {sum(r['status'] == 0 for r in group):>5} "
              f"{sum(r['useful'] for r in group):>6} {sum(r['whole'] for r in group):>5} "
              f"{sum(r['recall'] for r in group) / len(group):>6.3f} {sum(r['seconds'] for r in group):>8.2f}  {notes}")


if __name__ == "__main__":
    main()
