#!/bin/sh
# Damages real PDFs in four ways and repairs them with a runner (the engine, or a helper behind a small
# wrapper); prints one table row per file and damage: pages before, the runner's exit code, whether
# qpdf --check accepts the output, pages after, and the share of the source's words that pdftotext
# finds in the output. A summary per damage follows: files with an output that carries at least half
# of the source's words.
#   real_pdfs.sh RUNNER WORKFOLDER PDF...        RUNNER is called as: RUNNER SOURCE OUTPUT
set -u
runner=$1; work=$2; shift 2
mkdir -p "$work"
damages="intact truncated noxref textmode"

# Share of the words (3 letters or more) of text file $1 that text file $2 holds, as a multiset.
word_share() {
    python3 - "$1" "$2" <<'PY'
import collections, re, sys
def words(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        text = ""
    return collections.Counter(re.findall(r"[A-Za-z]{3,}", text))
source, output = words(sys.argv[1]), words(sys.argv[2])
total = sum(source.values())
print("%.2f" % (sum(min(n, output[w]) for w, n in source.items()) / total if total else 0))
PY
}

printf '%-34s %-10s %6s %4s %-6s %6s %5s\n' file damage pages rc check after words
summary="$work/summary.txt"; : > "$summary"
for pdf in "$@"; do
    name=$(basename "$pdf" .pdf)
    pages=$(qpdf --show-npages "$pdf" 2>/dev/null || echo '?')
    size=$(stat -c %s "$pdf")
    cp "$pdf" "$work/$name-intact.pdf"
    pdftotext "$pdf" "$work/$name-source.txt" 2>/dev/null
    # Truncated: the last 20 % gone, cross-reference table and trailer with it.
    head -c $((size * 8 / 10)) "$pdf" > "$work/$name-truncated.pdf"
    # Table overwritten: everything from the last "xref" keyword on becomes junk of the same length.
    python3 - "$pdf" "$work/$name-noxref.pdf" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.rfind(b"xref")
if at < 0:
    at = len(data) - 64
data[at:] = b"#" * (len(data) - at)
open(sys.argv[2], "wb").write(data)
PY
    # Text-mode transfer: every LF becomes CR LF, inside binary streams too.
    python3 -c 'import sys; open(sys.argv[2], "wb").write(open(sys.argv[1], "rb").read().replace(b"\n", b"\r\n"))' \
        "$pdf" "$work/$name-textmode.pdf"
    for damage in $damages; do
        src="$work/$name-$damage.pdf"; out="$work/$name-$damage-repaired.pdf"
        rm -f "$out" "$work/$name-$damage.txt"
        "$runner" "$src" "$out" >/dev/null 2>&1; rc=$?
        check=no; after='-'; share=0.00
        if [ -f "$out" ]; then
            qpdf --check "$out" >/dev/null 2>&1 && check=ok
            after=$(qpdf --show-npages "$out" 2>/dev/null || echo '?')
            pdftotext "$out" "$work/$name-$damage.txt" 2>/dev/null
            share=$(word_share "$work/$name-source.txt" "$work/$name-$damage.txt")
        fi
        printf '%-34s %-10s %6s %4s %-6s %6s %5s\n' "$name" "$damage" "$pages" "$rc" "$check" "$after" "$share"
        echo "$damage $share" >> "$summary"
    done
done
echo
for damage in $damages; do
    awk -v d="$damage" '$1 == d { n++; if ($2 >= 0.5) good++; sum += $2 }
        END { if (n) printf "%-10s %d of %d files carry the text (mean word share %.2f)\n", d, good, n, sum / n }' "$summary"
done
