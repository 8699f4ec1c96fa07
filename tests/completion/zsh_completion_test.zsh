#!/usr/bin/env zsh
# zsh_completion_test.zsh COMPLETIONS_DIR: types command lines with a TAB into an interactive
# zsh on a pseudo-terminal and checks what the completion functions in COMPLETIONS_DIR offer.
emulate -L zsh
setopt err_return no_unset
zmodload zsh/zpty || exit 77
completions=${1:A}
work=$(mktemp -d)
trap 'zpty -d shell 2>/dev/null; rm -rf $work' EXIT
mkdir -p $work/folder/sub1 $work/folder/sub2
touch $work/folder/story.txt

# Every match a completion function adds goes to a file, one a line, so the test need not read
# the screen zle draws. A compadd that fills an array is only asking.
cat > $work/zshrc <<EOS
PS1='%% '
fpath=($completions \$fpath)
autoload -Uz compinit && compinit -u -d $work/zcompdump
compadd() {
  if [[ \${@[(I)-[OAD]*]} -gt 0 ]]; then builtin compadd "\$@"; return; fi
  local -a hits
  builtin compadd -A hits "\$@"
  (( \$#hits )) && print -rl -- \$hits >> $work/matches
  builtin compadd "\$@"
}
zstyle ':completion:*' list-prompt ''
zstyle ':completion:*' menu no
cd $work/folder
print READY
EOS
zpty shell zsh -f -i
zpty -w shell "source $work/zshrc"
failures=0

# Waits for a line holding `marker`; false after about five seconds.
await() {
  local out= chunk
  repeat 500; do
    if zpty -r -t shell chunk 2>/dev/null; then
      out+=$chunk
      [[ $out == *$1* ]] && return 0
    else
      sleep 0.01
    fi
  done
  print -r -- "no '$1' from zsh; it showed: $out" >&2
  return 1
}

# offers LINE EXPECTED...: typing LINE and TAB offers exactly these matches.
offers() {
  local line=$1
  shift
  : >| $work/matches
  zpty -w -n shell "$line"$'\t'
  zpty -w -n shell $'\C-e\C-u'
  zpty -w shell "print DONE-$((++round))"
  await DONE-$round || { ((++failures)); return 0 }
  local -a got=(${(fou)"$(<$work/matches)"}) want=(${(ou)@})
  if [[ "${(j: :)got}" != "${(j: :)want}" ]]; then
    print -r -- "FAIL: '$line<TAB>' offers (${(j: :)got}), not (${(j: :)want})" >&2
    ((++failures))
  fi
  return 0
}

round=0
await READY || exit 1
offers 'fnissare --st' --story
offers 'fnissare -' -C --story -s --short -l --long -n --length --which --today --fresh -m --find --list \
  -E --regex --width -h --help --version
offers 'fnissare --l' --long --length --list
offers 'fnissare --list=' 1 2 3 4 5
offers 'fnissare --find katt ' 1 2 3 4 5
offers 'fnissare --story --short -' -C -n --length --which --today --fresh --width -h --help --version
offers 'fnissare --story ' 1 2 3 4 5
offers 'fnissare --story=' 1 2 3 4 5
offers 'fnissare -C ' sub1 sub2
offers 'fnissare --help ' 
offers 'fnissare-pack --s' --strict --skip-unfit
offers 'fnissare-pack --strict --' --quiet --from-encoding --rot13 --help --version
offers 'fnissare-pack --keep-unreadable --' --quiet --from-encoding --rot13 --help --version
offers 'fnissare-pack --from-encoding=UTF-16' UTF-16 UTF-16BE UTF-16LE
offers 'fnissare-pack ' story.txt sub1 sub2
# The lines of the table shared with bash.
for row in ${(f)"$(<${0:A:h}/after_options.txt)"}; do
  [[ -z $row || $row == \#* ]] && continue
  offers ${(Q)${(z)row}}
done
exit $((failures > 0))
