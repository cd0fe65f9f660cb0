#!/usr/bin/env python3
"""Times builds of the repaired-copy helper on the same PDFs, rounds interleaved so that the machine's
load falls on every build alike, and prints each file's median wall time per build and its ratio to
the first build, then the sum over all files.

    repaired_copy_time.py [--cpu] [--runs 15] old=/path/to/old new=build/ci/bin/sorvane-repaired-copy -- a.pdf b.pdf

With --cpu the figures are the helper's CPU time (user + system) instead of wall time: steadier on a
machine that other work shares. With --instructions they are millions of instructions executed, counted
once under valgrind's callgrind: the same on every run, but blind to I/O and to the cost of memory. Small files are dominated by the program's start; the sum tells the
cost a run of many such files pays.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def Instructions(program, pdf, output):
    """Instructions the helper executes, counted by valgrind: the same on every run, whatever the load."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program,
                          "quorinposter", pdf, output], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, errors="replace")
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1]) / 1e6
    return float("nan")


def main():
    argv = sys.argv[1:]
    runs = 11
    cpu = False
    instructions = False
    while argv and argv[0] in ("--runs", "--cpu", "--instructions"):
        if argv[0] in ("--cpu", "--instructions"):
            cpu = argv[0] == "--cpu"
            instructions = argv[0] == "--instructions"
            runs = 1 if instructions else runs
            argv = argv[1:]
        else:
            runs = int(argv[1])
            argv = argv[2:]
    if "--" not in argv:
        sys.exit(__doc__)
    split = argv.index("--")
    builds = [b.split("=", 1) for b in argv[:split]]
    pdfs = argv[split + 1:]
    if not builds or not pdfs or any(len(b) != 2 for b in builds):
        sys.exit(__doc__)

    times = {(name, pdf): [] for name, _ in builds for pdf in pdfs}
    with tempfile.TemporaryDirectory() as out:
        output = os.path.join(out, "copy.pdf")
        for _ in range(runs):
            for pdf in pdfs:
                for name, program in builds:
                    if instructions:
                        times[(name, pdf)].append(Instructions(program, pdf, output))
                        if os.path.exists(output):
                            os.unlink(output)
                        continue
                    start = time.perf_counter()
                    child = subprocess.Popen([program, "quorinposter", pdf, output],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    _, _, usage = os.wait4(child.pid, 0)
                    wall = time.perf_counter() - start
                    times[(name, pdf)].append(usage.ru_utime + usage.ru_stime if cpu else wall)
                    if os.path.exists(output):
                        os.unlink(output)

    first = builds[0][0]
    header = "%-52s" % "file" + "".join("%10s" % name for name, _ in builds)
    header += "".join("%9s" % (name + "/" + first) for name, _ in builds[1:])
    print(header)
    sums = {name: 0.0 for name, _ in builds}
    for pdf in pdfs:
        medians = {name: statistics.median(times[(name, pdf)]) for name, _ in builds}
        for name in sums:
            sums[name] += medians[name]
        row = "%-52s" % os.path.basename(pdf)[:52] + "".join("%10.4f" % medians[name] for name, _ in builds)
        row += "".join("%9.3f" % (medians[name] / medians[first]) for name, _ in builds[1:])
        print(row)
    row = "%-52s" % "sum of medians" + "".join("%10.4f" % sums[name] for name, _ in builds)
    row += "".join("%9.3f" % (sums[name] / sums[first]) for name, _ in builds[1:])
    print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
