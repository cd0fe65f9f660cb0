#!/bin/sh
# Times two builds of the repairer helper on the same PDFs (each file RUNS times, the best run counts)
# and prints seconds per file and the ratio NEW / OLD. Files that need none of the repairer's extra
# passes (sound files) should stay near 1.0; the goal is at most 2.0.
#   repairer_time.sh OLD_REPAIRED_COPY NEW_REPAIRED_COPY RUNS PDF...
set -u
old=$1; new=$2; runs=$3; shift 3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
best() {
    python3 - "$@" <<'PY'
import subprocess, sys, time
program, pdf, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run([program, "quorinposter", pdf, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
print("%.3f" % min(times))
PY
}
printf '%-40s %8s %8s %6s\n' file old new ratio
for pdf in "$@"; do
    a=$(best "$old" "$pdf" "$out/copy.pdf" "$runs")
    b=$(best "$new" "$pdf" "$out/copy.pdf" "$runs")
    printf '%-40s %8s %8s %6.2f\n' "$(basename "$pdf")" "$a" "$b" "$(echo "$b / $a" | bc -l)"
done
