#!/bin/sh
# Times two builds of sorvane-inspect on the same PDFs (each file RUNS times, the run with the least
# CPU counts) and prints CPU seconds (user + system) and wall seconds per file, the CPU ratio NEW / OLD,
# and whether both printed the same JSON line. A change that only makes the inspector faster must say
# "same" for every file.
#   inspect_time.sh OLD_INSPECT NEW_INSPECT RUNS PDF...
set -u
old=$1; new=$2; runs=$3; shift 3
python3 - "$old" "$new" "$runs" "$@" <<'PY'
import os, subprocess, sys, time

old, new, runs, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]


def best(program, pdf):
    """Least CPU time over the runs, the wall time of that run, and the output."""
    results = []
    for _ in range(runs):
        before = os.times()
        start = time.perf_counter()
        done = subprocess.run([program, pdf], capture_output=True)
        wall = time.perf_counter() - start
        after = os.times()
        cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        results.append((cpu, wall, done.stdout + b"rc=%d" % done.returncode))
    return min(results, key=lambda r: r[0])


print("%-44s %8s %8s %8s %8s %6s  %s" % ("file", "old cpu", "new cpu", "old wall", "new wall", "ratio", "json"))
totals = [0.0, 0.0]
for pdf in files:
    a, b = best(old, pdf), best(new, pdf)
    totals[0] += a[0]
    totals[1] += b[0]
    ratio = b[0] / a[0] if a[0] > 0 else float("nan")
    print("%-44s %8.3f %8.3f %8.3f %8.3f %6.2f  %s" % (os.path.basename(pdf)[-44:], a[0], b[0], a[1], b[1], ratio,
                                                      "same" if a[2] == b[2] else "DIFF"))
if files and totals[0] > 0:
    print("%-44s %8.3f %8.3f %8s %8s %6.2f" % ("all", totals[0], totals[1], "", "", totals[1] / totals[0]))
PY
