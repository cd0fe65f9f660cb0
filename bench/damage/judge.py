#!/usr/bin/env python3
"""Judges repaired candidates with readers that share no code with the program, and compares the
program's own verdict and recommendation with that judgement.

    judge.py CORPUS RESULTS [--json FILE]

CORPUS is a folder made by make_corpus.py; RESULTS is the target folder of
`sorvane-repair -o RESULTS CORPUS/damaged/*.pdf`. Each output folder is matched to its damaged file
through its repair-report.json (or, without one, through the folder's name).

A candidate is read by poppler (pdftotext for the words, pdftoppm at 10 dpi for pages that draw
something) and checked by `qpdf --check`. Its score is the share of the intact source's words it
carries (multiset recall); a candidate without text (an image rebuild) scores half the share of the
source's pages it draws, so text wins at equal pages; for a source without text the score is the
share of its pages drawn. A candidate is useful when it draws a page and scores at least 0.05. The
program's verdict agrees when it says "repaired" or "partial" exactly for files with a useful candidate; its
recommendation is right when it scores within 0.02 of the best candidate of that folder.
"""
import argparse
import collections
import json
import os
import subprocess
import sys

TIMEOUT = 120


def words_of(path):
    try:
        text = subprocess.run(["pdftotext", "-q", path, "-"], capture_output=True, timeout=TIMEOUT).stdout
    except subprocess.TimeoutExpired:
        return collections.Counter()
    return collections.Counter(text.decode("utf-8", "replace").split())


def drawn_pages(path, pages_hint):
    """Pages that render with some dark pixel, at 10 dpi in grey."""
    try:
        result = subprocess.run(["pdftoppm", "-q", "-r", "10", "-gray", path], capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return 0
    data, count = result.stdout, 0
    while data.startswith(b"P5"):
        # P5\nW H\n255\n then W*H bytes
        parts = data.split(b"\n", 3)
        width, height = map(int, parts[1].split())
        pixels = parts[3][: width * height]
        if min(pixels, default=255) < 200:
            count += 1
        data = parts[3][width * height :]
    return count


def qpdf_check(path):
    try:
        return subprocess.run(["qpdf", "--check", path], capture_output=True, timeout=TIMEOUT).returncode
    except subprocess.TimeoutExpired:
        return 2


def page_count(path):
    result = subprocess.run(["pdfinfo", path], capture_output=True, timeout=TIMEOUT)
    for line in result.stdout.decode("latin-1").splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


class SourceMeasure:
    def __init__(self, path):
        self.words = words_of(path)
        self.word_count = sum(self.words.values())
        self.pages = page_count(path)
        self.has_text = self.word_count >= 50


def judge_candidate(path, source):
    words = words_of(path)
    drawn = drawn_pages(path, source.pages)
    recall = sum((words & source.words).values()) / source.word_count if source.has_text else 0.0
    drawn_share = min(drawn, source.pages) / max(source.pages, 1)
    if source.has_text:
        score = max(recall, 0.5 * drawn_share)
    else:
        score = drawn_share
    return {
        "score": round(score, 4),
        "recall": round(recall, 4),
        # The same share for any source with words, however few (recall stays 0 under 50 words).
        "text_recall": round(sum((words & source.words).values()) / source.word_count, 4) if source.word_count else None,
        "drawn_pages": drawn,
        "qpdf_check": qpdf_check(path),
        "useful": drawn > 0 and score >= 0.05,
    }


def load_reports(results):
    reports = {}
    for folder in sorted(os.listdir(results)):
        full = os.path.join(results, folder)
        if not os.path.isdir(full):
            continue
        report_path = os.path.join(full, "repair-report.json")
        report = json.load(open(report_path)) if os.path.exists(report_path) else None
        name = os.path.basename(report["source"]) if report else folder + ".pdf"
        reports[name] = (full, report)
    return reports


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("results")
    parser.add_argument("--json", help="write every judgement to this file")
    parser.add_argument("--only-reported", action="store_true",
                        help="judge only the damaged files the results folder holds (a subset run)")
    args = parser.parse_args()
    manifest = json.load(open(os.path.join(args.corpus, "manifest.json")))
    reports = load_reports(args.results)
    sources = {}
    rows = []
    for damaged, entry in sorted(manifest.items()):
        if args.only_reported and damaged not in reports:
            continue
        source_path = os.path.join(args.corpus, entry["source"])
        if source_path not in sources:
            sources[source_path] = SourceMeasure(source_path)
        source = sources[source_path]
        folder, report = reports.get(damaged, (None, None))
        candidates = {}
        if folder:
            for name in sorted(os.listdir(folder)):
                if name.lower().endswith(".pdf"):
                    candidates[name] = judge_candidate(os.path.join(folder, name), source)
        best = max((c["score"] for c in candidates.values()), default=0.0)
        any_useful = any(c["useful"] for c in candidates.values())
        verdict = report.get("verdict") if report else None
        recommended = report.get("recommended") if report else None
        rows.append({
            "file": damaged,
            "kind": entry["kind"],
            "verdict": verdict,
            "recommended": recommended,
            "any_useful": any_useful,
            "best_score": best,
            # Partly repaired files have something to open too.
            "verdict_agrees": (verdict in ("repaired", "partial")) == any_useful,
            "recommended_best": (not any_useful and recommended is None)
            or (recommended in candidates and candidates[recommended]["score"] >= best - 0.02),
            "candidates": candidates,
        })
    if args.json:
        json.dump(rows, open(args.json, "w"), indent=1)
    summarize(rows)


def summarize(rows):
    total = len(rows)
    agree = sum(r["verdict_agrees"] for r in rows)
    best = sum(r["recommended_best"] for r in rows)
    useful = sum(r["any_useful"] for r in rows)
    print(f"files: {total}; some candidate useful: {useful} ({100 * useful / total:.0f} %)")
    print(f"verdict agrees with the judgement: {agree} ({100 * agree / total:.1f} %)")
    print(f"recommended candidate is the best: {best} ({100 * best / total:.1f} %)")
    print(f"{'kind':<12} {'files':>5} {'useful':>6} {'text':>5} {'agree':>5} {'best':>5}")
    by_kind = collections.defaultdict(list)
    for row in rows:
        by_kind[row["kind"]].append(row)
    for kind, group in sorted(by_kind.items()):
        text = sum(any(c["recall"] >= 0.05 for c in r["candidates"].values()) for r in group)
        print(f"{kind:<12} {len(group):>5} {sum(r['any_useful'] for r in group):>6} {text:>5} "
              f"{sum(r['verdict_agrees'] for r in group):>5} {sum(r['recommended_best'] for r in group):>5}")
    for row in rows:
        if not row["verdict_agrees"] or not row["recommended_best"]:
            scores = ", ".join(f"{n}={c['score']}" for n, c in row["candidates"].items())
            print(f"  miss: {row['file']}: verdict={row['verdict']} recommended={row['recommended']} [{scores}]",
                  file=sys.stderr)


if __name__ == "__main__":
    main()
