#!/usr/bin/env bash
# Times `sorvane-repair -j 1` against `-j 2` on many small damaged files (whole pipeline, helpers and
# inspector included), and checks that both give the same folders.
#   parallel_bench.sh TOOL WORKFOLDER [COUNT]
# The files are cut, overwritten and text-mode copies of small manual pages made with groff.
set -eu
tool=$1; work=$2; count=${3:-200}
rm -rf "$work"; mkdir -p "$work/in"
i=0
for page in ls cp mv rm cat echo head tail sort uniq wc tr cut paste join date env id who kill; do
    man_file=$(ls /usr/share/man/man1/$page.1.gz 2>/dev/null) || continue
    zcat "$man_file" | groff -Tpdf -man > "$work/$page.pdf" 2>/dev/null
done
for source in "$work"/*.pdf; do
    for damage in 30 50 70 90 noxref crlf textcut zero head tail; do
        [ "$i" -ge "$count" ] && break 2
        out="$work/in/$(basename "$source" .pdf)-$damage.pdf"
        size=$(stat -c %s "$source")
        case $damage in
        noxref) python3 -c "import sys;d=open(sys.argv[1],'rb').read();a=d.rfind(b'xref');open(sys.argv[2],'wb').write(d[:a]+b'#'*(len(d)-a))" "$source" "$out" ;;
        crlf) sed 's/$/\r/' "$source" > "$out" ;;
        zero) { head -c $((size / 2)) "$source"; head -c 4096 /dev/zero; tail -c +$((size / 2 + 4097)) "$source"; } > "$out" ;;
        head) { head -c 512 /dev/zero; tail -c +513 "$source"; } > "$out" ;;
        tail) head -c $((size - 200)) "$source" > "$out" ;;
        textcut) head -c $((size * 6 / 10)) "$source" > "$out" ;;
        *) head -c $((size * damage / 100)) "$source" > "$out" ;;
        esac
        i=$((i + 1))
    done
done
# Repeat the set until COUNT files exist.
n=0
while [ "$(ls "$work/in" | wc -l)" -lt "$count" ]; do
    for f in "$work"/in/*.pdf; do
        [ "$(ls "$work/in" | wc -l)" -ge "$count" ] && break
        cp "$f" "$work/in/copy$n-$(basename "$f")"; n=$((n + 1))
    done
done
echo "$(ls "$work/in" | wc -l) files, $(du -sh "$work/in" | cut -f1)"
# Wall time, and CPU time of the tool with every process it waited for: their ratio says how many
# cores a run kept busy.
for jobs in 1 2; do
    /usr/bin/time -f "%e %U %S" -o "$work/time$jobs" \
        "$tool" -j "$jobs" -o "$work/out$jobs" "$work"/in/*.pdf > "$work/log$jobs" 2>&1 || true
    read -r wall user system < <(tail -1 "$work/time$jobs")
    cpu=$(echo "$user + $system" | bc)
    echo "-j $jobs: $wall s, CPU $cpu s ($(echo "scale=2; $cpu / $wall" | bc) cores), $(tail -1 "$work/log$jobs")"
done
echo "-j 2 is $(echo "scale=2; $(tail -1 "$work/time1" | cut -d' ' -f1) / $(tail -1 "$work/time2" | cut -d' ' -f1)" | bc) x as fast as -j 1"
if diff -q <(cd "$work/out1" && find . -type d | sort) <(cd "$work/out2" && find . -type d | sort) > /dev/null; then
    echo "same folders"
else
    echo "FOLDERS DIFFER"
fi
