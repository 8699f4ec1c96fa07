/*
 * Reads backticks as ё in one pass from left to right, judging each by the characters around it in
 * the line as given. Text between replacements is copied to `scratch` in pieces, and `copied`
 * marks how far that has come. A line without a change is returned as it is, with `scratch`
 * untouched.
 */
#include "pack/yo_for_backticks.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "pack/row_mapper.h"
#include "text/cp437.h"

namespace fnissare {

std::string_view YoForBackticks(std::string_view line, std::string& scratch, size_t& count) {
  constexpr std::u32string_view kPunctuation = U"\u2026\u00AB\u00BB\u2013\u2014\u201E\u201C\u201D";
  const auto is_capital = [](char32_t c) { return c >= 0x400 && c <= 0x42F; };
  // The character that ends just before `at`, and where it starts.
  const auto before = [line](size_t at, size_t& start) -> std::optional<char32_t> {
    // Steps back over continuation bytes to a lead byte, 4 bytes at most. The decoded length must
    // reach `at` exactly, or stray bytes would pass as part of the character.
    start = at;
    while (start > 0 && at - start < 4) {
      --start;
      if ((static_cast<uint8_t>(line[start]) & 0xC0) != 0x80) break;
    }
    size_t length = 0;
    const std::optional<char32_t> c = DecodeUtf8(line.substr(start, at - start), length);
    return c && length == at - start ? c : std::nullopt;
  };
  size_t copied = 0;
  for (size_t at = line.find('`'); at != std::string_view::npos; at = line.find('`', at + 1)) {
    size_t start = 0;
    const std::optional<char32_t> letter = at > 0 ? before(at, start) : std::nullopt;
    if (!letter || !IsCyrillicLetter(*letter)) continue;
    size_t length = 0;
    const std::optional<char32_t> next =
        at + 1 < line.size() ? DecodeUtf8(line.substr(at + 1), length) : U' ';
    if (!next) continue;
    const bool letter_next = IsCyrillicLetter(*next);
    const bool ends_word =
        *next == U' ' || *next == U'\t' ||
        (*next < 0x80 && *next != U'`' && std::ispunct(static_cast<int>(*next))) ||
        kPunctuation.find(*next) != std::u32string_view::npos;
    if (!letter_next && !ends_word) continue;
    if (!letter_next) {
      // One that closes a word a backtick opened is a quote mark.
      size_t word = start;
      size_t next_start = 0;
      // In "`да`" the walk back from the second backtick stops at the first, so both stay.
      while (word > 0) {
        const std::optional<char32_t> c = before(word, next_start);
        if (!c || !IsCyrillicLetter(*c)) break;
        word = next_start;
      }
      if (word > 0 && line[word - 1] == '`') continue;
    }
    // A capital before the backtick is not enough, as it may only open the word: "П`тр" gives ё
    // and "П`ТР" gives Ё, while at a word's end "МО`" gives Ё but "Я`" gives ё.
    bool capital = is_capital(*letter);
    if (capital && letter_next) {
      capital = is_capital(*next);
    } else if (capital) {
      size_t first = 0;
      const std::optional<char32_t> first_letter = start > 0 ? before(start, first) : std::nullopt;
      capital = first_letter && is_capital(*first_letter);
    }
    if (copied == 0) scratch.clear();
    scratch.append(line.substr(copied, at - copied));
    scratch += capital ? "\u0401" : "\u0451";
    copied = at + 1;
    ++count;
  }
  if (copied == 0) return line;
  scratch.append(line.substr(copied));
  return scratch;
}

}  // namespace fnissare
