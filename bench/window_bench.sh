#!/usr/bin/env bash
# Times the window repairing the set of parallel_bench.sh with one and with two files at once (whole
# pipeline: engine, helpers, inspector, image rebuilds when needed), rounds interleaved, and prints the
# ratio from the same run.
#   window_bench.sh VIEW_TIMING WORKFOLDER [ROUNDS]
# VIEW_TIMING is build/ci/bin/sorvane-view-timing (the helpers beside it take part); WORKFOLDER holds
# the files parallel_bench.sh made in WORKFOLDER/in.
set -eu
tool=$1; work=$2; rounds=${3:-1}
[ -d "$work/in" ] || { echo "run bench/parallel_bench.sh first to make $work/in" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
declare -A total=([1]=0 [2]=0)
for round in $(seq "$rounds"); do
    for atOnce in 1 2; do
        rm -rf "$work/window$atOnce"; mkdir -p "$work/window$atOnce"
        line=$("$tool" --helpers --files-at-once "$atOnce" "$work/window$atOnce" "$work"/in/*.pdf | tail -1)
        seconds=$(echo "$line" | sed -E 's/^run ([0-9.]+) s.*/\1/')
        total[$atOnce]=$(echo "${total[$atOnce]} + $seconds" | bc)
        echo "round $round, $atOnce at once: $line"
    done
done
echo "2 files at once is $(echo "scale=2; ${total[1]} / ${total[2]}" | bc) x as fast as 1"
if diff -q <(cd "$work/window1" && find . -type d | sort) <(cd "$work/window2" && find . -type d | sort) > /dev/null; then
    echo "same folders"
else
    echo "FOLDERS DIFFER"
fi
