#!/usr/bin/env bash
# Writes the program fuzzer's seeds that type whole lines: for each category a story of seven
# lines at and past the 240 characters kept and the 255 that can be typed, edited there, then
# the category and the information paged through. The first byte picks the ends (see
# tests/fuzz/program_fuzz.cpp); the keys are control letters, which both ends read alike.
set -euo pipefail
out="$(dirname "$0")/../../tests/fuzz/seeds/program_fuzz"

# N characters of words, a blank between each two.
words() {
  local text=""
  while ((${#text} < $1)); do text+="fnissa lagom "; done
  printf '%s' "${text:0:$1}"
}

home=$'\x0b' end=$'\x0e' insert=$'\x12' erase=$'\x15' word_left=$'\x02' to_end=$'\x05'
right=$'\x1c' left=$'\x1d' enter=$'\r'

story() {
  # Typed past the limit; the rest is refused.
  printf '%s' "$(words 255)xyz$enter"
  # The whole field and not a character more.
  printf '%s' "$(words 240)$enter"
  # A tab that would pass the limit, then inserting into a line nearly full.
  printf '%s' "$(words 250)"$'\t'"$home${insert}INS$(words 9)$enter"
  # Overtyping a full line, then a blank added at its end.
  printf '%s' "$(words 255)${home}Over$end$right$right"$'\b'"Q$enter"
  # A row's end reached exactly, moved about, then cut off.
  printf '%s' "$(words 80)$left$right$right$(words 159)$word_left$to_end$enter"
  # One character too many for the field, erased and typed again.
  printf '%s' "$(words 241)$erase$(words 239)$enter"
  printf '%s' "$(words 255)$enter"
}

# Category, the pages its file then has, and the ends.
seed() {
  local key=$1 pages=$2 ends=$3
  {
    printf "$ends"
    printf '6%s' "$key"
    story
    printf '%s0%s' "$enter" "$key"
    # A word at the first prompt gets "Redo from start"; a number too large, "Overflow".
    printf '%s%s' "$(words 255)" "$enter"
    printf '%s%s' "123456789012345678901234567890123456789012345678901" "$enter"
    for ((page = 0; page < pages; ++page)); do printf '%s' "$enter"; done
    printf '5%s0' "$enter"
  } >"$out/full_lines_$key"
}

seed 1 3 '\x03'  # terminal keys, frames
seed 2 2 '\x00'  # redirected bytes, a byte stream
seed 3 1 '\x01'  # redirected bytes, frames
seed 4 1 '\x02'  # terminal keys, a byte stream
