#!/usr/bin/env python3
"""Runs sorvane-inspect on every candidate of a results folder, ranks the candidates and decides the
verdict as batch/RepairResult.cpp does (RanksBefore, ChooseRecommended, DecideVerdict), and compares
both with a judgement written by judge.py --json.

    rank_check.py INSPECTOR RESULTS JUDGEMENT [--jobs 2] [--save FILE] [--misses]
                  [--patchkin PAGE_IMAGES --sources DAMAGED_DIR]

With --patchkin, an image rebuild that would be recommended has its page-image helper run again on
its input (the damaged file from DAMAGED_DIR for "image", the engine's output for "image2"), and the
pages it reports as "damaged page N" are taken off its clean pages, as the pipeline does.

RESULTS holds one folder per damaged file with every candidate (the folder is named after the
damaged file, possibly with a "(N)" prefix). Byte-identical candidates are kept once, as the pipeline
does (the later one is marked "same as" and never recommended).
"""
import argparse
import shutil
import tempfile
import concurrent.futures
import hashlib
import json
import os
import re
import subprocess
import time

ROUTE_ORDER = ["engine", "repaired", "repaired2", "image", "image2"]


def route_of(damaged, name):
    if name == damaged:
        return "engine"
    suffixes = {"_Rep1.pdf": "repaired", "_Rep2.pdf": "repaired2", "_image_Rep.pdf": "image",
                "_image2_Rep.pdf": "image2"}
    for suffix, route in suffixes.items():
        if name == damaged + suffix:
            return route
    return None


def inspect(inspector, path):
    try:
        done = subprocess.run(["nice", inspector, path], capture_output=True, timeout=1860)
    except subprocess.TimeoutExpired:
        return None
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    if done.returncode != 0 or len(lines) != 1:
        return None
    try:
        m = json.loads(lines[0])
    except ValueError:
        return None
    return m


def ranks_key(c):
    """The tuple RanksBefore compares (larger ranks first)."""
    m = c["measures"]
    judged = c["measures"] is not None and c["same_as"] is None
    if m is None:
        return (judged, 0, 0, False, 0, c["route"] not in ("image", "image2"), c["route"] == "engine")
    return (judged, m["clean_pages"], m["text_chars"], m["opens_without_recovery"], -m["warnings"],
            c["route"] not in ("image", "image2"), c["route"] == "engine")


def judged(c):
    return c["measures"] is not None and c["same_as"] is None


def choose_recommended(candidates):
    best_text = -1
    for c in candidates:
        if judged(c) and c["route"] not in ("image", "image2"):
            best_text = max(best_text, c["measures"]["clean_pages"])
    best = None
    for c in candidates:
        if not judged(c):
            continue
        if c["route"] in ("image", "image2") and c["measures"]["clean_pages"] <= best_text:
            continue
        if best is None or ranks_key(c) > ranks_key(best):
            best = c
    if best is None or best["measures"]["clean_pages"] < 1:
        return None
    return best


def damaged_pages(patchkin, source):
    """Distinct pages the page-image helper reports as drawn from damaged content."""
    work = tempfile.mkdtemp(prefix="rank-check-")
    try:
        done = subprocess.run(["nice", patchkin, "quorinposter", source, os.path.join(work, "pages")],
                              capture_output=True, timeout=1860)
    except subprocess.TimeoutExpired:
        return set()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return {int(m.group(1)) for m in re.finditer(rb"^damaged page (\d+)$", done.stdout, re.M)}


def discount_damaged(candidates, patchkin, source, engine_output):
    """Takes the damaged pages off each image rebuild the rule would pick, until it picks none."""
    while True:
        chosen = choose_recommended(candidates)
        if chosen is None or chosen["route"] not in ("image", "image2") or chosen.get("discounted"):
            return
        chosen["discounted"] = True
        pages = damaged_pages(patchkin, source if chosen["route"] == "image" else engine_output)
        m = dict(chosen["measures"])
        m["clean_pages"] = max(0, m["clean_pages"] - len(pages))
        chosen["measures"] = m
        chosen["damaged_pages"] = len(pages)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("inspector")
    parser.add_argument("results")
    parser.add_argument("judgement")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--save", help="write every measure to this file")
    parser.add_argument("--misses", action="store_true", help="list files whose recommendation is not the best")
    parser.add_argument("--patchkin", help="the page-image helper, to discount pages it drew from damage")
    parser.add_argument("--sources", help="the damaged files the results were made from")
    args = parser.parse_args()
    judgement = {row["file"]: row for row in json.load(open(args.judgement))}

    folders = {}
    for folder in os.listdir(args.results):
        full = os.path.join(args.results, folder)
        if os.path.isdir(full):
            folders[re.sub(r"^\(\d+\)", "", folder)] = full

    files = {}
    jobs = []
    for damaged, full in sorted(folders.items()):
        candidates = []
        for name in sorted(os.listdir(full)):
            route = route_of(damaged, name)
            if route is not None:
                candidates.append({"file": name, "route": route, "path": os.path.join(full, name),
                                   "measures": None, "same_as": None})
        candidates.sort(key=lambda c: ROUTE_ORDER.index(c["route"]))
        seen = {}
        for c in candidates:
            digest = sha256(c["path"])
            c["same_as"] = seen.get(digest)
            seen.setdefault(digest, c["file"])
            if c["same_as"] is None:
                jobs.append(c)
        files[damaged] = candidates

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for c, measures in zip(jobs, pool.map(lambda c: inspect(args.inspector, c["path"]), jobs)):
            c["measures"] = measures
    elapsed = time.monotonic() - started

    discounted = 0
    if args.patchkin:
        for damaged, candidates in files.items():
            engine = [c["path"] for c in candidates if c["route"] == "engine"]
            discount_damaged(candidates, args.patchkin, os.path.join(args.sources, damaged),
                             engine[0] if engine else "")
            discounted += any(c.get("damaged_pages") for c in candidates)
        print(f"image rebuilds with pages drawn from damage, discounted: {discounted} files")

    agree = best_hits = 0
    misses = []
    for damaged, row in sorted(judgement.items()):
        candidates = files.get(damaged, [])
        chosen = choose_recommended(candidates)
        recommended = chosen["file"] if chosen else None
        scores = row["candidates"]
        any_useful = row["any_useful"]
        agree += (recommended is not None) == any_useful
        hit = (not any_useful and recommended is None) or (
            recommended in scores and scores[recommended]["score"] >= row["best_score"] - 0.02)
        best_hits += hit
        if not hit:
            misses.append((damaged, recommended, row["best_score"], candidates))
    total = len(judgement)
    unreadable = sum(1 for c in jobs if c["measures"] is None)
    print(f"files {total}, candidates inspected {len(jobs)} ({unreadable} unreadable) in {elapsed:.1f} s wall")
    print(f"verdict agrees: {agree}/{total} = {100.0 * agree / total:.1f} %")
    print(f"recommended is best: {best_hits}/{total} = {100.0 * best_hits / total:.1f} %")
    if args.misses:
        for damaged, recommended, best, candidates in misses:
            print(f"\n{damaged}: recommended {recommended}, best score {best}")
            for c in candidates:
                m = c["measures"] or {}
                score = judgement[damaged]["candidates"].get(c["file"], {}).get("score")
                print(f"  {c['route']:9} score {score} clean {m.get('clean_pages')}/{m.get('pages')} "
                      f"text {m.get('text_chars')} warn {m.get('warnings')} same {c['same_as']} "
                      f"damaged {c.get('damaged_pages')} "
                      f"{(m.get('messages') or [])[:2]}")
    if args.save:
        json.dump({d: [{k: v for k, v in c.items() if k != "path"} for c in cs] for d, cs in files.items()},
                  open(args.save, "w"), indent=1)


if __name__ == "__main__":
    main()
