#!/usr/bin/env python3
"""Times cp, qpdf, mutool clean and the repair engine on the same files, runs interleaved.

    run_bench.py FOLDER --engine build/bin/sorvane-engine-run [--rounds 5] [FILE ...]

For every file and tool: median wall time and median peak memory (max RSS, from GNU time) over the
rounds, and both as ratios to the engine (a ratio above 1 means the other tool needs more).
Outputs go to a scratch folder beside the inputs and are removed after each run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

TOOLS = {
    "cp": lambda src, dst, engine: ["cp", src, dst],
    "qpdf": lambda src, dst, engine: ["qpdf", src, dst],
    "mutool": lambda src, dst, engine: ["mutool", "clean", src, dst],
    "engine": lambda src, dst, engine: [engine, src, dst],
}


def run_once(command, scratch):
    # GNU time reports the peak memory of the tool itself; a child forked from this Python process would
    # carry this process's own size into its figure.
    report = os.path.join(scratch, "time.txt")
    start = time.perf_counter()
    code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report] + command,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    with open(report) as f:
        peak_kb = float(f.read().split()[-1])
    return elapsed, peak_kb / 1024.0, code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("files", nargs="*")
    parser.add_argument("--engine", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    files = args.files or sorted(f for f in os.listdir(args.folder) if f.endswith(".pdf"))
    scratch = tempfile.mkdtemp(prefix="sorvane-bench-", dir=args.folder)
    try:
        print(f"{'file':22} {'tool':7} {'time s':>8} {'peak MB':>8} {'time/eng':>9} {'mem/eng':>8} rc")
        for name in files:
            source = os.path.join(args.folder, name)
            results = {tool: [] for tool in TOOLS}
            # Warm the page cache once so the first tool pays no extra.
            with open(source, "rb") as f:
                while f.read(1 << 24):
                    pass
            for _ in range(args.rounds):
                for tool, make in TOOLS.items():
                    target = os.path.join(scratch, tool + ".pdf")
                    results[tool].append(run_once(make(source, target, args.engine), scratch))
                    if os.path.exists(target):
                        os.remove(target)
            engine_time = statistics.median(r[0] for r in results["engine"])
            engine_mem = statistics.median(r[1] for r in results["engine"])
            for tool, runs in results.items():
                t = statistics.median(r[0] for r in runs)
                m = statistics.median(r[1] for r in runs)
                codes = sorted({r[2] for r in runs})
                print(f"{name:22} {tool:7} {t:8.3f} {m:8.1f} {t / engine_time:9.2f} {m / engine_mem:8.2f} "
                      f"{','.join(map(str, codes))}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
