#!/usr/bin/env python3
"""Compares two judged runs of the same damaged files, kind by kind.

    compare_runs.py CORPUS BEFORE.json AFTER.json

BEFORE.json and AFTER.json come from `judge.py --json` on two builds' results. Per damage kind it
prints how many files got a useful recommended file before and after, how many a whole one (the
recommended candidate draws every page of the intact source, image pages counted), and names every
file whose recommended candidate scores lower after than before (by more than 0.02).
"""
import collections
import json
import os
import subprocess
import sys


def source_pages(corpus, manifest, damaged, cache={}):
    source = os.path.join(corpus, manifest[damaged]["source"])
    if source not in cache:
        info = subprocess.run(["pdfinfo", source], capture_output=True).stdout.decode("latin-1")
        cache[source] = next((int(l.split()[1]) for l in info.splitlines() if l.startswith("Pages:")), 0)
    return cache[source]


def recommended(row):
    return row["candidates"].get(row["recommended"]) if row["recommended"] else None


def main():
    corpus, before_path, after_path = sys.argv[1:4]
    manifest = json.load(open(os.path.join(corpus, "manifest.json")))
    before = {r["file"]: r for r in json.load(open(before_path))}
    after = {r["file"]: r for r in json.load(open(after_path))}
    counts = collections.defaultdict(lambda: collections.Counter())
    worse = []
    for name in sorted(set(before) & set(after)):
        kind = after[name]["kind"]
        pages = source_pages(corpus, manifest, name)
        c = counts[kind]
        c["files"] += 1
        for label, row in (("before", before[name]), ("after", after[name])):
            pick = recommended(row)
            c[label + " useful"] += bool(pick and pick["useful"])
            c[label + " whole"] += bool(pick and pages and pick["drawn_pages"] >= pages)
        old, new = recommended(before[name]), recommended(after[name])
        if (old["score"] if old else 0) > (new["score"] if new else 0) + 0.02:
            worse.append(f"{name}: {before[name]['recommended']} {old['score'] if old else 0} -> "
                         f"{after[name]['recommended']} {new['score'] if new else 0}")
    print(f"{'kind':<12} {'files':>5} {'useful before':>14} {'after':>6} {'whole before':>13} {'after':>6}")
    total = collections.Counter()
    for kind, c in sorted(counts.items()):
        total.update(c)
        print(f"{kind:<12} {c['files']:>5} {c['before useful']:>14} {c['after useful']:>6} "
              f"{c['before whole']:>13} {c['after whole']:>6}")
    print(f"{'all':<12} {total['files']:>5} {total['before useful']:>14} {total['after useful']:>6} "
          f"{total['before whole']:>13} {total['after whole']:>6}")
    print(f"worse after: {len(worse)}")
    for line in worse:
        print("  " + line)


if __name__ == "__main__":
    main()
