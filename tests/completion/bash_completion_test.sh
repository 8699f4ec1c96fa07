#!/usr/bin/env bash
# bash_completion_test.sh COMPLETIONS_DIR: asks the bash completion functions in
# COMPLETIONS_DIR for the words of command lines, as bash does on TAB, and checks COMPREPLY;
# then that bash-completion, where installed, loads them by the command's name.
set -u
completions=$(cd "$1" && pwd)
tests=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder/sub1" "$work/folder/sub2"
touch "$work/folder/story.txt"
cd "$work/folder" || exit 1
# shellcheck source=/dev/null
source "$completions/fnissare"
# shellcheck source=/dev/null
source "$completions/fnissare-pack"
failures=0

# offers FUNCTION "WORD..." EXPECTED...: completing the last of the words (split at blanks, as
# bash splits them, "=" a word of its own) offers exactly these.
offers() {
  local function=$1 line=$2
  shift 2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line<TAB>' offers ($got), not ($want)" >&2
    failures=$((failures + 1))
  fi
}

offers _fnissare 'fnissare --st' --story
offers _fnissare 'fnissare -' -C --story -s --short -l --long -n --length --which --today --fresh -m --find \
  --list -E --regex --width -h --help --version
offers _fnissare 'fnissare --l' --long --length --list
offers _fnissare 'fnissare --list ' 1 2 3 4 5
offers _fnissare 'fnissare --list = 2' 2
offers _fnissare 'fnissare --list=4' 4
offers _fnissare 'fnissare --find '
offers _fnissare 'fnissare -m '
offers _fnissare 'fnissare --find katt ' 1 2 3 4 5
offers _fnissare 'fnissare -m katt 1' 1
offers _fnissare 'fnissare --find katt --l'
offers _fnissare 'fnissare --story -n '
offers _fnissare 'fnissare --story --length '
offers _fnissare 'fnissare --story ' 1 2 3 4 5
offers _fnissare 'fnissare --story = ' 1 2 3 4 5
offers _fnissare 'fnissare --story=3' 3
offers _fnissare 'fnissare -C ' sub1 sub2
offers _fnissare 'fnissare -Cs' -Csub1 -Csub2
offers _fnissare 'fnissare -C sub1 --v' --version
offers _fnissare_pack 'fnissare-pack --s' --strict --skip-unfit
offers _fnissare_pack 'fnissare-pack -' -q --quiet --strict --skip-unfit --keep-unreadable \
  --from-encoding --rot13 --unpack -h --help --version
offers _fnissare_pack 'fnissare-pack --from-encoding UTF-16' UTF-16 UTF-16BE UTF-16LE
offers _fnissare_pack 'fnissare-pack --from-encoding = UTF-16' UTF-16 UTF-16BE UTF-16LE
offers _fnissare_pack 'fnissare-pack ' story.txt sub1 sub2
offers _fnissare_pack 'fnissare-pack story.txt s' story.txt sub1 sub2

# The lines of the table shared with zsh, their words broken at "=" too, as bash breaks them.
while IFS= read -r row; do
  [[ -z $row || $row == '#'* ]] && continue
  eval "words=($row)"
  command=${words[0]%% *}
  offers "_${command//-/_}" "${words[0]//=/ = }" "${words[@]:1}"
done <"$tests/after_options.txt"

# Installed where bash-completion looks, each file is found by its command's name.
loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
  mkdir -p "$work/user/completions"
  cp "$completions/fnissare" "$completions/fnissare-pack" "$work/user/completions/"
  for command in fnissare fnissare-pack; do
    if ! BASH_COMPLETION_USER_DIR=$work/user bash --norc --noprofile -c \
      "source $loader && complete -r $command 2>/dev/null; __load_completion $command &&
       complete -p $command" >/dev/null 2>&1; then
      echo "FAIL: bash-completion does not load the completion of $command by its name" >&2
      failures=$((failures + 1))
    fi
  done
fi
exit $((failures > 0))
