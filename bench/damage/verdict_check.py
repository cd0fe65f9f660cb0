#!/usr/bin/env python3
"""Holds the program's verdict against what its recommended file really holds, per damage kind.

    verdict_check.py CORPUS RESULTS [--jobs 2] [--cache FILE] [--json FILE] [--misses]
    verdict_check.py CORPUS RESULTS --undamaged ...
    verdict_check.py CORPUS RESULTS_AFTER --before BEFORE.json ...   # each goal figure before -> after

CORPUS is a folder made by make_corpus.py; RESULTS is the target folder of
`sorvane-repair -o RESULTS CORPUS/damaged/*.pdf` (with --undamaged: of CORPUS/sources/*.pdf, each
source judged against itself). Every candidate is judged as judge.py judges it (poppler's words and
drawn pages against the intact source); the intact source's own drawn pages are the page baseline.

The recommended file is *complete* when it draws at least as many pages as the intact source and,
for a source with any words (not only judge.py's 50), carries at least 0.9 of them (multiset recall);
*useful* as judge.py says. Per kind:
- `rep!`: "repaired" said while the recommended file is not complete (goal: at most 2 % of files);
  `rep!p` of those, the ones whose recommended file draws fewer pages (a picture page counts);
- `fail!`: "failed" said though some candidate is useful (goal 0);
- `nodmg!`: "No damage found" said of a damaged file (goal 0); `intact` counts source_intact;
- the recommended file's share useful and complete, and the share where some candidate is.
With --undamaged, per file: how many keep "No damage found" or "repaired" (the goal for a source
poppler draws), and how many get "partial" or "failed".

Reports of older and newer builds are both read: only source, verdict, recommended and the status
(or a message key) are used, and fields the script does not know are ignored. Judgements are kept
in --cache (by candidate path, size and time) so that a second look costs nothing. --json writes
rows judge.py's way (file, kind, verdict, recommended, candidates), which compare_runs.py reads;
--before takes such rows of an earlier build and prints each goal figure before -> after per kind, and
every file whose recommended file was useful or complete before and is not after.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from judge import SourceMeasure, drawn_pages, judge_candidate, load_reports  # noqa: E402

NO_DAMAGE = {"No damage found", "Aucun dommage trouvé", "Keine Beschädigung gefunden", "no-damage", "no_damage"}
COMPLETE_RECALL = 0.9


def says_no_damage(report):
    if not report:
        return False
    for key in ("message_key", "messageKey", "message", "status"):
        if report.get(key) in NO_DAMAGE:
            return True
    return False


class Judge:
    """Judges candidates and sources, remembering each judgement in a cache file."""

    def __init__(self, cache_path):
        self.cache_path = cache_path
        self.cache = json.load(open(cache_path)) if cache_path and os.path.exists(cache_path) else {}
        self.sources = {}

    @staticmethod
    def key(path):
        stat = os.stat(path)
        return f"{os.path.abspath(path)}|{stat.st_size}|{int(stat.st_mtime)}"

    def source(self, path):
        if path not in self.sources:
            measure = SourceMeasure(path)
            key = "source|" + self.key(path)
            if key not in self.cache:
                self.cache[key] = drawn_pages(path, measure.pages)
            measure.drawn = self.cache[key]
            self.sources[path] = measure
        return self.sources[path]

    def candidate(self, path, source):
        key = self.key(path)
        if "text_recall" not in self.cache.get(key, {}):  # judged before that field was there
            self.cache[key] = judge_candidate(path, source)
        return self.cache[key]

    def save(self):
        if self.cache_path:
            json.dump(self.cache, open(self.cache_path, "w"))


def complete(candidate, source):
    if candidate is None:
        return False
    pages_ok = candidate["drawn_pages"] >= source.drawn
    return pages_ok and (not source.word_count or candidate["text_recall"] >= COMPLETE_RECALL)


def judge_folder(judge, damaged, kind, source_path, folder, report):
    source = judge.source(source_path)
    candidates = {}
    if folder:
        for name in sorted(os.listdir(folder)):
            if name.lower().endswith(".pdf"):
                candidates[name] = judge.candidate(os.path.join(folder, name), source)
    recommended = report.get("recommended") if report else None
    pick = candidates.get(recommended)
    return {
        "file": damaged,
        "kind": kind,
        "verdict": report.get("verdict") if report else None,
        "status": report.get("status") if report else None,
        "no_damage_said": says_no_damage(report),
        "source_intact": bool(report and report.get("source_intact")),
        "recommended": recommended,
        "source_pages": source.pages,
        "source_drawn": source.drawn,
        "source_has_text": source.has_text,
        "source_words": source.word_count,
        "any_useful": any(c["useful"] for c in candidates.values()),
        "any_complete": any(complete(c, source) for c in candidates.values()),
        "recommended_useful": bool(pick and pick["useful"]),
        "recommended_complete": complete(pick, source),
        "best_score": max((c["score"] for c in candidates.values()), default=0.0),
        "candidates": candidates,
    }


def pct(n, total):
    return f"{100 * n / total:.1f}" if total else "-"


def lacks_pages(row):
    pick = row["candidates"].get(row["recommended"])
    return pick is None or pick["drawn_pages"] < row["source_drawn"]


def damaged_figures(group):
    """The goal figures of a group of rows, and the rows each goal counts against."""
    repaired = [r for r in group if r["verdict"] == "repaired"]
    over = [r for r in repaired if not r["recommended_complete"]]
    failed = [r for r in group if r["verdict"] == "failed"]
    failed_useful = [r for r in failed if r["any_useful"]]
    no_damage = [r for r in group if r["no_damage_said"]]
    n = len(group)
    return {
        "files": n, "rep": len(repaired), "rep!": len(over), "rep!%": pct(len(over), n),
        "rep!p": sum(lacks_pages(r) for r in over), "fail": len(failed), "fail!": len(failed_useful),
        "nodmg!": len(no_damage), "intact": sum(r["source_intact"] for r in group),
        "useful%": pct(sum(r["recommended_useful"] for r in group), n),
        "compl%": pct(sum(r["recommended_complete"] for r in group), n),
        "any useful%": pct(sum(r["any_useful"] for r in group), n),
        "any compl%": pct(sum(r["any_complete"] for r in group), n),
    }, over + failed_useful + no_damage


def by_kind(rows):
    groups = collections.defaultdict(list)
    for row in rows:
        groups[row["kind"]].append(row)
    return sorted(groups.items()) + [("all", rows)]


def summarize_damaged(rows, misses):
    columns = ["files", "rep", "rep!", "rep!%", "rep!p", "fail", "fail!", "nodmg!", "intact", "useful%", "compl%",
               "any useful%", "any compl%"]
    print(f"{'kind':<12} " + " ".join(f"{c:>{max(len(c), 4)}}" for c in columns))
    counted = {}
    for kind, group in by_kind(rows):
        figures, against = damaged_figures(group)
        if kind == "all":
            print("-" * 100)
        print(f"{kind:<12} " + " ".join(f"{figures[c]:>{max(len(c), 4)}}" for c in columns))
        counted.update((r["file"], r) for r in against)
    if misses:
        for name, row in sorted(counted.items()):
            pick = row["candidates"].get(row["recommended"]) or {}
            print(f"  {name}: {row['verdict']} / {row['status']!r}; recommended {row['recommended']}: "
                  f"drawn {pick.get('drawn_pages', 0)} of {row['source_drawn']}, "
                  f"recall {pick.get('text_recall')} of {row['source_words']} words; "
                  f"any useful {row['any_useful']}", file=sys.stderr)


def compare_damaged(before_rows, rows):
    """Each goal figure before -> after, on the files both runs have, and every file whose recommended
    file lost usefulness or completeness."""
    names = {r["file"] for r in before_rows} & {r["file"] for r in rows}
    before_rows = [r for r in before_rows if r["file"] in names]
    rows = [r for r in rows if r["file"] in names]
    before = dict(by_kind(before_rows))
    columns = ["rep!", "rep!%", "fail!", "nodmg!", "useful%", "compl%"]
    print(f"\nbefore -> after, {len(rows)} files in both runs")
    print(f"{'kind':<12} {'files':>5} " + " ".join(f"{c:>15}" for c in columns))
    for kind, group in by_kind(rows):
        old, _ = damaged_figures(before.get(kind, []))
        new, _ = damaged_figures(group)
        print(f"{kind:<12} {new['files']:>5} " + " ".join(f"{str(old[c]) + ' -> ' + str(new[c]):>15}" for c in columns))
    old_rows = {r["file"]: r for r in before_rows}
    for row in rows:
        old = old_rows[row["file"]]
        for what in ("recommended_useful", "recommended_complete"):
            if old[what] and not row[what]:
                print(f"  worse: {row['file']}: {what.split('_')[1]} before, not after "
                      f"({old['recommended']} -> {row['recommended']})")


def summarize_undamaged(rows, misses):
    readable = [r for r in rows if r["source_drawn"] > 0]
    counts = collections.Counter()
    for row in readable:
        if row["no_damage_said"]:
            counts["no damage found"] += 1
        else:
            counts[row["verdict"] or "no report"] += 1
    keep = counts["no damage found"] + counts["repaired"]
    print(f"undamaged files: {len(rows)}; poppler draws a page of {len(readable)}")
    print(f"  keep 'No damage found' or 'repaired': {keep} ({pct(keep, len(readable))} %)")
    for label, n in sorted(counts.items()):
        print(f"  {label}: {n}")
    print(f"  recommended file complete: {sum(r['recommended_complete'] for r in readable)}; "
          f"source_intact: {sum(r['source_intact'] for r in readable)}")
    if misses:
        for row in readable:
            if not row["no_damage_said"] and row["verdict"] != "repaired":
                print(f"  {row['file']}: {row['verdict']} / {row['status']!r}", file=sys.stderr)


def keeps(row):
    return row["no_damage_said"] or row["verdict"] == "repaired"


def compare_undamaged(before_rows, rows):
    old = {r["file"]: r for r in before_rows}
    both = [r for r in rows if r["file"] in old and r["source_drawn"] > 0]
    print(f"\nbefore -> after, {len(both)} files poppler draws in both runs: keep 'No damage found' or "
          f"'repaired' {sum(keeps(old[r['file']]) for r in both)} -> {sum(keeps(r) for r in both)}, "
          f"'No damage found' {sum(old[r['file']]['no_damage_said'] for r in both)} -> "
          f"{sum(r['no_damage_said'] for r in both)}")
    for row in both:
        was = old[row["file"]]
        if (was["verdict"], was["no_damage_said"]) != (row["verdict"], row["no_damage_said"]):
            print(f"  {row['file']}: {was['verdict']} / {was['status']!r} -> {row['verdict']} / {row['status']!r}")


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("corpus")
    parser.add_argument("results")
    parser.add_argument("--undamaged", action="store_true", help="RESULTS holds the intact sources' runs")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--cache", help="judgements kept between runs")
    parser.add_argument("--json", help="write the rows to this file")
    parser.add_argument("--misses", action="store_true", help="name every file a goal counts against")
    parser.add_argument("--before", help="rows (--json) of an earlier build's run, to compare with")
    args = parser.parse_args()
    reports = load_reports(args.results)
    if args.undamaged:
        sources = os.path.join(args.corpus, "sources")
        files = {name: {"source": os.path.join("sources", name), "kind": "undamaged"}
                 for name in sorted(os.listdir(sources)) if name.lower().endswith(".pdf")}
    else:
        files = json.load(open(os.path.join(args.corpus, "manifest.json")))
    judge = Judge(args.cache)
    jobs = []
    for name, entry in sorted(files.items()):
        if name not in reports:
            continue  # not run: a slice of the corpus
        folder, report = reports[name]
        jobs.append((name, entry["kind"], os.path.join(args.corpus, entry["source"]), folder, report))
    # Sources first, one at a time each, so that two workers never measure the same one.
    for source in sorted({job[2] for job in jobs}):
        judge.source(source)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        rows = list(pool.map(lambda job: judge_folder(judge, *job), jobs))
    judge.save()
    if not rows:
        sys.exit(f"no report in {args.results} matches a file of {args.corpus}")
    if args.json:
        json.dump(rows, open(args.json, "w"), indent=1)
    print(f"{len(rows)} files of {len(files)} in the corpus have a result")
    (summarize_undamaged if args.undamaged else summarize_damaged)(rows, args.misses)
    if args.before:
        (compare_undamaged if args.undamaged else compare_damaged)(json.load(open(args.before)), rows)


if __name__ == "__main__":
    main()
