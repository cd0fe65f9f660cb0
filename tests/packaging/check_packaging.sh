#!/usr/bin/env bash
# Checks of what the package installs beside the programs: the manual pages and the shell completion
# name the options --help names, the desktop entry and the metainfo pass their validators.
# Usage: check_packaging.sh CHECK SOURCE_DIR BUILD_DIR BIN_DIR
set -euo pipefail
check=$1 source=$2 build=$3 bin=$4
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE LC_MESSAGES
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The option names of --help's option lines ("  -o, --output=FOLDER   ..."), one per line, sorted.
help_options() {
    "$bin/$1" --help | grep -E '^ {2,}-' | sed -E 's/^ +//; s/ {2,}.*//' |
        grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*' | sort -u
}
# The option names of the entries of a manual page's OPTIONS section.
man_options() {
    awk '/^\.SH /{inside = ($2 == "OPTIONS")} inside && previous == ".TP" {print} {previous = $0}' "$1" |
        sed -E 's/\\f[BIRP]//g; s/\\-/-/g; s/=.*//' | grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*' | sort -u
}
same_options() { # what, expected, found
    if [ "$2" != "$3" ]; then
        fail "$1 differs from --help:"
        diff <(echo "$2") <(echo "$3") >&2 || true
    fi
}

case $check in
man)
    for program in sorvane-repair sorvane-pdf-repair; do
        page=$source/packaging/man/$program.1
        same_options "$program.1" "$(help_options $program)" "$(man_options "$page")"
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
        [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
        MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "$program" || fail "$program.1 does not render"
    done
    ;;
completion)
    long=$(help_options sorvane-repair | grep -- '^--')
    zsh_options=$(grep -oE -- "--[a-z][a-z-]*" "$source/packaging/completion/_sorvane-repair" | sort -u)
    same_options "zsh completion" "$long" "$zsh_options"
    zsh -n "$source/packaging/completion/_sorvane-repair" || fail "zsh completion does not parse"
    # bash: the real completion function on a few command lines, in a folder with a PDF, a text file
    # and a subfolder.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/sub"
    touch "$work/a.pdf" "$work/B.PDF" "$work/notes.txt"
    complete_line() { # words...; prints the candidates sorted, one per line
        (
            cd "$work"
            source /usr/share/bash-completion/bash_completion
            source "$source/packaging/completion/sorvane-repair.bash"
            COMP_WORDS=("$@")
            COMP_CWORD=$(($# - 1))
            COMP_LINE=$(printf '%s ' "$@" | sed 's/ = /=/g; s/ $//')
            COMP_POINT=${#COMP_LINE}
            COMPREPLY=()
            COMP_WORDBREAKS=$' \t\n"\'><=;|&(:' # bash's own, which a script does not get
            # compopt only works inside a completion bash itself started.
            compopt() { :; }
            _sorvane_repair sorvane-repair "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf '%s\n' "${COMPREPLY[@]}" | sort
        )
    }
    bash_options=$(complete_line sorvane-repair -- | sed 's/=$//' | sort -u)
    same_options "bash completion" "$long" "$bash_options"
    # bash splits "--images=" at the equals sign itself.
    for words in "--images ''" "--images = ''"; do
        [ "$(eval complete_line sorvane-repair "$words")" = "$(printf 'always\nnever\nwhen-needed')" ] ||
            fail "bash completion of $words: $(eval complete_line sorvane-repair "$words")"
    done
    [ "$(complete_line sorvane-repair -o x.pdf '')" = "$(printf 'B.PDF\na.pdf\nsub')" ] ||
        fail "bash completion of files: $(complete_line sorvane-repair -o x.pdf '')"
    [ "$(complete_line sorvane-repair -o '')" = "sub" ] ||
        fail "bash completion of the target folder: $(complete_line sorvane-repair -o '')"
    ;;
desktop)
    desktop-file-validate "$source/packaging/org.sorvane.PdfRepair.desktop" || fail "desktop entry"
    grep -qx 'Exec=sorvane-pdf-repair %F' "$source/packaging/org.sorvane.PdfRepair.desktop" ||
        fail "the desktop entry does not pass the files"
    grep -qx 'MimeType=application/pdf;' "$source/packaging/org.sorvane.PdfRepair.desktop" ||
        fail "the desktop entry does not open PDF files"
    appstreamcli validate --no-net "$build/app/org.sorvane.PdfRepair.metainfo.xml" || fail "metainfo"
    for size in 16 24 32 48 64 128 256; do
        file "$source/packaging/icons/sorvane-pdf-repair-$size.png" | grep -q "PNG image data, $size x $size," ||
            fail "icon $size is not a $size x $size PNG"
    done
    ;;
*)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
