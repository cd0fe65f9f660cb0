# bash completion for sorvane-repair: options, their values, and PDF files and folders.
_sorvane_repair()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -o | --output)
            _filedir -d
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --images)
            COMPREPLY=($(compgen -W 'always when-needed never' -- "$cur"))
            return
            ;;
        --order)
            COMPREPLY=($(compgen -W 'input finish' -- "$cur"))
            return
            ;;
        -j | --jobs | --shard)
            return
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--output= --engine-only --images= --json --order= --jobs=
            --files-from= --null --recursive --skip-done --shard= --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir '@(pdf|PDF)'
} &&
    complete -F _sorvane_repair sorvane-repair
