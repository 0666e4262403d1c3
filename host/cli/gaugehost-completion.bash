# bash completion for gaugehost: its commands, each command's options and their values, and the files each argument
# takes. gaugehost itself says what fits (`gaugehost --complete WORD...`), from the declaration of its commands.

_gaugehost() {
  local host=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  local offer
  offer=$("$host" --complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) || return
  local kind=${offer%% *} patterns=()
  read -r -a patterns <<<"${offer#"$kind"}"
  case $kind in
    words) mapfile -t COMPREPLY < <(compgen -W "${patterns[*]}" -- "$cur") ;;
    files | folders)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      local p
      for p in "${patterns[@]}"; do
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!$p" -- "$cur")
      done
      ;;
  esac
}

complete -F _gaugehost gaugehost
