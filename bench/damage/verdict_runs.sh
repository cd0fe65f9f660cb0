#!/bin/bash
# Runs one build of sorvane-repair on the verdict corpora and checks its verdicts (verdict_check.py),
# beside an earlier label's figures when they are there.
#
#   bench/damage/verdict_runs.sh PROGRAM DATA LABEL [BEFORE_LABEL]
#
# DATA holds the corpora, made as bench/README.md says ("Does the verdict claim more than the file
# holds?"): qpdf/ (damaged qpdf test files and real manuals, qpdf/damaged-list.txt naming its damaged
# files), own/ (make_corpus.py's own corpus, own/slice9-paths.txt naming every ninth damaged file) and
# qpdf-clean-all/ (sources/ only: every clean qpdf test file). Results go to DATA/runs/NAME-LABEL,
# rows to DATA/runs/NAME-LABEL.json and the tables to DATA/runs/NAME-LABEL.check. Two files at a time,
# niced; about 15 minutes on two shared cores.
set -euo pipefail
program=$(readlink -f "$1")
data=$2 label=$3 before=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
runs=$data/runs
mkdir -p "$runs"

repair() { # NAME, then the program's file arguments
    local name=$1
    shift
    rm -rf "${runs:?}/$name-$label"
    LC_ALL=C.UTF-8 LANG=C.UTF-8 nice -n 10 "$program" -j 2 -o "$runs/$name-$label" "$@" \
        > "$runs/$name-$label.log" 2>&1 || true # exit 1 when a file has no recommended result
    tail -n 1 "$runs/$name-$label.log"
}

check() { # NAME CORPUS [--undamaged]
    local name=$1 corpus=$2
    shift 2
    local compare=()
    [ -n "$before" ] && [ -f "$runs/$name-$before.json" ] && compare=(--before "$runs/$name-$before.json")
    nice -n 10 python3 "$here/verdict_check.py" "$corpus" "$runs/$name-$label" "$@" --misses \
        --cache "$runs/cache-$name.json" --json "$runs/$name-$label.json" "${compare[@]}" \
        > "$runs/$name-$label.check" 2> "$runs/$name-$label.misses"
    echo "== $name ($label)"
    cat "$runs/$name-$label.check"
}

repair qpdf --files-from "$data/qpdf/damaged-list.txt"
check qpdf "$data/qpdf"
repair qpdf-undamaged "$data"/qpdf/sources/*.pdf
check qpdf-undamaged "$data/qpdf" --undamaged
repair own --files-from "$data/own/slice9-paths.txt"
check own "$data/own"
repair own-undamaged "$data"/own/sources/*.pdf
check own-undamaged "$data/own" --undamaged
repair clean-all "$data"/qpdf-clean-all/sources/*.pdf
check clean-all "$data/qpdf-clean-all" --undamaged
