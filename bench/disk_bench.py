#!/usr/bin/env python3
"""Times the engine against cp with a new target in a new folder per run, on a disk-backed folder.

    bench/disk_bench.py --engine build-bench/bin/sorvane-engine-run --folder /work/tmp-bench/runs \
        [--rounds 11] [--qpdf] [--before OTHER-ENGINE] FILE...

Per round and file, in turn: `cp FILE NEW`, the floor `cat FILE > /dev/null; cp FILE NEW` (one read of
the source besides the copy, as a scan-and-copy in one pass needs at least), and the engine; with
--qpdf also `qpdf FILE NEW`; with --before also another build of the engine (an earlier version). The source stays in the page cache (read once first); every target is a new
file in a new folder, the disk is synced before each run and the targets removed after it, outside the
timing. Prints the median wall time of each command and the engine's ratio to each, from the same run.
Check with `df FOLDER` that the folder is on a disk, not tmpfs.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import time


def timed(command, folder):
    os.makedirs(folder)
    os.sync()
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    shutil.rmtree(folder)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("files", nargs="+")
    parser.add_argument("--engine", required=True)
    parser.add_argument("--folder", required=True, help="scratch folder on the disk under test")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--qpdf", action="store_true", help="time qpdf too")
    parser.add_argument("--before", help="another engine binary to time beside it")
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    os.makedirs(args.folder, exist_ok=True)
    for path in args.files:
        source = os.path.abspath(path)
        with open(source, "rb") as f:
            while f.read(1 << 24):
                pass
        commands = {
            "cp": "cp '%s' '{target}'" % source,
            "cat + cp": "cat '%s' > /dev/null; cp '%s' '{target}'" % (source, source),
            "engine": "'%s' '%s' '{target}'" % (engine, source),
        }
        if args.before:
            commands["before"] = "'%s' '%s' '{target}'" % (os.path.abspath(args.before), source)
        if args.qpdf:
            commands["qpdf"] = "qpdf '%s' '{target}'" % source
        times = {name: [] for name in commands}
        run = 0
        for _ in range(args.rounds):
            for name, command in commands.items():
                run += 1
                folder = os.path.join(args.folder, "run-%d" % run)
                target = os.path.join(folder, "out.pdf")
                times[name].append(timed(command.format(target=target), folder))
        median = {name: statistics.median(values) for name, values in times.items()}
        print("%s (%d bytes), %d rounds, median wall seconds:" % (os.path.basename(source), os.path.getsize(source), args.rounds))
        for name, value in median.items():
            print("  %-9s %.4f   engine / this = %.2f" % (name, value, median["engine"] / value))


if __name__ == "__main__":
    main()
