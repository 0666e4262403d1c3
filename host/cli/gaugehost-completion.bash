# bash completion for gaugehost: its commands, each command's options, and the files each argument takes.
# The commands and options are read from gaugehost's own help, so a new command completes without a change here.

# Files for a placeholder of the help ("MODULE", "OUT_DIR", ...) into COMPREPLY.
_gaugehost_files() {
  local placeholder=$1 cur=$2 patterns=()
  case $placeholder in
    MODULE) patterns=('*.gau' '*.so') ;;
    PANEL_FILE) patterns=('*.cfg') ;;
    SCENARIO) patterns=('*.txt') ;;
    *.png | *.webp) patterns=("*.${placeholder##*.}") ;;
    DIR | *_DIR) ;;
    *) return ;;  # a number, a name or a pair: nothing to offer
  esac
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  local p
  for p in "${patterns[@]}"; do
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!$p" -- "$cur")
  done
}

_gaugehost() {
  local host=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    local commands
    commands=$("$host" --help 2>/dev/null | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local help
  help=$("$host" "${COMP_WORDS[1]}" --help 2>/dev/null) || return
  # Option lines read "  --option VALUE   meaning" or "  -o OUT.png   meaning".
  local options
  options=$(sed -n '/^options:/,/^$/p' <<<"$help")
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(awk '/^  -/ {sub(/,$/, "", $1); print $1; if ($2 ~ /^--/) print $2}' \
      <<<"$options")" -- "$cur")
    return
  fi
  if [[ $prev == -* ]]; then
    local value
    value=$(awk -v o="$prev" '$1 == o && $2 ~ /^[A-Z]/ {print $2; exit}' <<<"$options")
    if [[ -n $value ]]; then
      _gaugehost_files "$value" "$cur"
      return
    fi
  fi
  # Otherwise a plain argument: the command's first placeholder ("MODULE", "PANEL_FILE", "SCENARIO").
  local usage
  usage=$(sed -n '1s/^usage: gaugehost [a-z-]* //p' <<<"$help")
  usage=${usage%% *}
  _gaugehost_files "${usage%...}" "$cur"
}

complete -F _gaugehost gaugehost
