#!/usr/bin/env python3
"""The whole `sorvane-repair -o` run, helpers included, for two builds side by side.

    run_image_bench.py --before DIR --after DIR [--build NAME=DIR]... [--rounds 3] FILE...

DIR holds sorvane-repair with sorvane-page-images and sorvane-repaired-copy beside it. For every file and build: median wall
time of the whole run; the helper phase as the whole run less the engine alone (--engine-only), in
wall time and in CPU time (the tool and its helpers); bytes written (every file of the output folder)
per source byte. Rounds interleave the builds, so a neighbour's load on a shared machine falls on both
alike; CPU time is the steadier figure there.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name))
               for root, _, names in os.walk(folder) for name in names)


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(program, options, source, scratch):
    """Wall seconds, CPU seconds (the tool and the helpers it waited for) and bytes written."""
    target = tempfile.mkdtemp(dir=scratch)
    start, cpu = time.perf_counter(), cpu_seconds()
    subprocess.call([program] + options + ["-o", target, source],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    written = folder_bytes(target)
    shutil.rmtree(target)
    return elapsed, cpu, written


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR",
                        help="a further build, measured between before and after")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    builds = {"before": args.before}
    for extra in args.build:
        name, _, folder = extra.partition("=")
        builds[name] = folder
    builds["after"] = args.after
    scratch = tempfile.mkdtemp(prefix="sorvane-image-bench-")
    try:
        print(f"{'file':22} {'build':8} {'whole s':>8} {'helpers s':>10} {'helpers cpu s':>14} "
              f"{'bytes/src':>10} {'MB out':>8}")
        for source in args.files:
            size = os.path.getsize(source)
            figures = {b: {"whole": [], "engine": [], "cpu": [], "engine_cpu": []} for b in builds}
            written = {}
            for _ in range(args.rounds):
                for build, folder in builds.items():
                    program = os.path.join(folder, "sorvane-repair")
                    wall, cpu, written[build] = run(program, [], source, scratch)
                    engine_wall, engine_cpu, _ = run(program, ["--engine-only"], source, scratch)
                    for key, value in (("whole", wall), ("engine", engine_wall), ("cpu", cpu),
                                       ("engine_cpu", engine_cpu)):
                        figures[build][key].append(value)
            for build in builds:
                m = {key: statistics.median(values) for key, values in figures[build].items()}
                print(f"{os.path.basename(source):22} {build:8} {m['whole']:8.2f} "
                      f"{m['whole'] - m['engine']:10.2f} {m['cpu'] - m['engine_cpu']:14.2f} "
                      f"{written[build] / size:10.1f} {written[build] / 1e6:8.1f}", flush=True)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
