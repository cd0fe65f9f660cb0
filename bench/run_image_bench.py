#!/usr/bin/env python3
"""The whole `sorvane-repair -o` run, helpers included, for two builds side by side.

    run_image_bench.py --before DIR --after DIR [--rounds 3] FILE...

DIR holds sorvane-repair with Patchkin and Patchkin1 beside it. For every file and build: median wall
time of the whole run, of the engine alone (--engine-only) and their difference, the helper phase;
bytes written (every file of the output folder) per source byte. Rounds interleave the builds, so a
neighbour's load on a shared machine falls on both alike.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name))
               for root, _, names in os.walk(folder) for name in names)


def run(program, options, source, scratch):
    target = tempfile.mkdtemp(dir=scratch)
    start = time.perf_counter()
    subprocess.call([program] + options + ["-o", target, source],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    written = folder_bytes(target)
    shutil.rmtree(target)
    return elapsed, written


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    builds = {"before": args.before, "after": args.after}
    scratch = tempfile.mkdtemp(prefix="sorvane-image-bench-")
    try:
        print(f"{'file':24} {'build':7} {'whole s':>8} {'engine s':>9} {'helpers s':>10} "
              f"{'bytes/src':>10} {'MB out':>8}")
        for source in args.files:
            size = os.path.getsize(source)
            whole = {b: [] for b in builds}
            engine = {b: [] for b in builds}
            written = {}
            for _ in range(args.rounds):
                for build, folder in builds.items():
                    program = os.path.join(folder, "sorvane-repair")
                    seconds, written[build] = run(program, [], source, scratch)
                    whole[build].append(seconds)
                    engine[build].append(run(program, ["--engine-only"], source, scratch)[0])
            for build in builds:
                w, e = statistics.median(whole[build]), statistics.median(engine[build])
                print(f"{os.path.basename(source):24} {build:7} {w:8.2f} {e:9.2f} {w - e:10.2f} "
                      f"{written[build] / size:10.1f} {written[build] / 1e6:8.1f}", flush=True)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
