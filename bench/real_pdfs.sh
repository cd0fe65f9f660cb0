#!/bin/sh
# Damages real PDFs in three ways and repairs them with the engine; prints one table row per file and
# damage: pages before, the engine's exit code, whether qpdf --check accepts the output, pages after.
#   real_pdfs.sh ENGINE_RUNNER WORKFOLDER PDF...
set -u
runner=$1; work=$2; shift 2
mkdir -p "$work"
printf '%-34s %-10s %6s %4s %-6s %6s\n' file damage pages rc check after
for pdf in "$@"; do
    name=$(basename "$pdf" .pdf)
    pages=$(qpdf --show-npages "$pdf" 2>/dev/null || echo '?')
    size=$(stat -c %s "$pdf")
    cp "$pdf" "$work/$name-intact.pdf"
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
    for damage in intact truncated noxref; do
        src="$work/$name-$damage.pdf"; out="$work/$name-$damage-repaired.pdf"
        rm -f "$out"
        "$runner" "$src" "$out" 2>/dev/null; rc=$?
        check=no; after='-'
        if [ -f "$out" ]; then
            qpdf --check "$out" >/dev/null 2>&1 && check=ok
            after=$(qpdf --show-npages "$out" 2>/dev/null || echo '?')
        fi
        printf '%-34s %-10s %6s %4s %-6s %6s\n' "$name" "$damage" "$pages" "$rc" "$check" "$after"
    done
done
