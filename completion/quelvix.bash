# bash completion for quelvix, the lossless JPEG rewriter of plorvex.
# Installed as share/bash-completion/completions/quelvix.

# The tool's switches in the order it tries them, each with the fewest characters it accepts:
# an abbreviation means the first switch it fits.
_quelvix_switches=(
  arithmetic:1 copy:2 crop:2 debug:1 verbose:1 version:4 flip:1 fastcrush:4 grayscale:1
  greyscale:1 icc:1 maxmemory:3 optimize:1 optimise:1 outfile:4 perfect:2 progressive:2
  restart:1 revert:3 rotate:2 scans:1 transpose:1 transverse:6 trim:3 help:1 inplace:2
  recursive:3 jobs:1 dryrun:2 autorotate:2 quiet:1 threads:2 best:4
)

# Prints the full name of the switch that the word (with its leading "-" or "--") selects.
_quelvix_switch_name() {
  local typed=${1#-} entry keyword
  typed=${typed#-}
  typed=${typed,,}
  for entry in "${_quelvix_switches[@]}"; do
    keyword=${entry%:*}
    if ((${#typed} >= ${entry#*:})) && [[ $keyword == "$typed"* ]]; then
      echo "$keyword"
      return
    fi
  done
}

_quelvix() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if [[ $prev == -?* ]]; then
    case $(_quelvix_switch_name "$prev") in
      copy) mapfile -t COMPREPLY < <(compgen -W 'none comments all' -- "$cur") ;;
      flip) mapfile -t COMPREPLY < <(compgen -W 'horizontal vertical' -- "$cur") ;;
      rotate) mapfile -t COMPREPLY < <(compgen -W '90 180 270' -- "$cur") ;;
      icc | scans | outfile)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
      crop | maxmemory | restart | jobs | threads) ;;  # a number or a rectangle: nothing to offer
      *) prev= ;;
    esac
    [[ -n $prev ]] && return
  fi

  if [[ $cur == -* ]]; then
    # Every switch has a two-dash form too; offered when two dashes are typed.
    local entry dashes=- words=(--help --version)
    [[ $cur == --* ]] && dashes=-- words=(--version)
    for entry in "${_quelvix_switches[@]}"; do words+=("$dashes${entry%:*}"); done
    mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$cur")
    return
  fi

  # Input files: JPEG files, and folders to look into.
  compopt -o filenames
  mapfile -t COMPREPLY < <(
    compgen -f -X '!*.@([jJ][pP][gG]|[jJ][pP][eE][gG]|[jJ][pP][eE]|[jJ][fF][iI][fF])' -- "$cur"
    compgen -d -- "$cur"
  )
}
complete -F _quelvix quelvix
