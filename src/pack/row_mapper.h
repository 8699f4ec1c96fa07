// Lines of UTF-8 text become rows of code page 437 bytes: other alphabets spelt in Latin letters,
// other characters transliterated, overstrikes resolved and terminal controls dropped.
#pragma once

#include <iconv.h>
#include <locale.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pack/latin_letters.h"

namespace fnissare {

// A letter of the Cyrillic blocks (not one of their signs or marks).
bool IsCyrillicLetter(char32_t c);

struct RowChanges {
  size_t transliterated = 0;  // characters written as the nearest code page 437 text
  size_t unknown = 0;         // of those, characters that had none and became "?"
  size_t overstrikes = 0;     // backspace sequences resolved to the character that stays
  size_t controls = 0;        // control and invisible formatting characters dropped
  size_t sequences = 0;       // terminal control sequences and colour codes dropped whole
  size_t cp1252 = 0;          // C1 controls read as the code page 1252 characters they stood for
  bool operator==(const RowChanges&) const = default;
};

// Turns lines of UTF-8 text into rows of code page 437 bytes. Letters of other alphabets are
// spelt in Latin letters through ICU, symbols through iconv under fixed locales, so the result
// does not depend on the user's environment.
class RowMapper {
 public:
  RowMapper();
  ~RowMapper();
  RowMapper(const RowMapper&) = delete;
  RowMapper& operator=(const RowMapper&) = delete;

  // `row` receives the line with tabs expanded to stops every 8 columns and trailing blanks
  // removed. Returns the offset of the first byte that is not UTF-8, or npos.
  size_t Map(std::string_view line, std::string& row, RowChanges& changes);
  // How many characters of the line last mapped show as more than a blank, as a reader
  // counts them: an overstruck column is one, dropped controls are none.
  size_t Visible() const;

  // How wide the last row mapped was before transliteration.
  size_t columns() const { return columns_; }
  // Whether the last line mapped starts an item of a list or a line of dialogue: after any
  // indentation a mark ("1.", "2)", "a)", "-", "*", "•", "–", "—") and a blank.
  bool StartsItem() const;

  // Cyrillic is spelt in the language a letter only Russian or only Bulgarian has tells: on
  // a line without one, the story's; while the story has told none, the one the stories
  // before it told (Russian at first). A collection keeps to one language.
  void StartStory() { story_language_.reset(); }
  // Whether the last line mapped had Cyrillic words spelt in a language its story has not
  // told, which the other language spells differently.
  bool guessed_language() const { return guessed_language_; }
  bool language_told() const { return story_language_.has_value(); }
  // The language a line that tells none is spelt in.
  Cyrillic language() const { return story_language_.value_or(told_language_); }

 private:
  struct Replacement {
    std::string bytes;
    size_t unknown = 0;  // characters that became "?"
  };
  // `of_text`: a character of the text rather than one a word came out as.
  const Replacement& Transliterate(char32_t code_point, bool of_text = true);
  const Replacement& SpellWord(Script script, Cyrillic language, std::u32string_view word);
  // What the line's letters say: the language of its Cyrillic words, and whether it is Greek
  // text, whose letters are all spelt in Latin, those code page 437 has too.
  void ReadLetters(Cyrillic& language, bool& greek_text);
  // Notes a letter past Latin's as the line's cells are laid out, so that ReadLetters need
  // not look at lines without one.
  void NoteLetter(char32_t c, size_t at);

  iconv_t converter_;
  // What bytes 0x80-0x9F are in code page 1252, which text moved to UTF-8 as if it were
  // ISO-8859-1 holds as C1 controls; 0 where that code page has nothing.
  std::array<char32_t, 32> cp1252_{};
  std::vector<char32_t> cells_;  // the columns of the line being mapped; a tab is one cell
  size_t first_alphabet_ = 0;    // the first cell with a Greek or Cyrillic letter, or npos
  bool cyrillic_ = false;        // whether a cell holds a Cyrillic letter
  bool telling_ = false;         // ... or one that tells a language, or Greek text
  size_t columns_ = 0;
  // Accented letters lose their accents under the first; symbols are spelt out under the
  // second, which falls back to "?" for accents.
  locale_t utf8_locale_;
  locale_t c_locale_;
  LatinLetters letters_;
  std::unordered_map<char32_t, Replacement> cache_;
  std::unordered_map<std::u32string, Replacement> words_;  // keyed by script, language, word
  std::optional<Cyrillic> story_language_;
  Cyrillic told_language_ = Cyrillic::kRussian;
  bool guessed_language_ = false;
  bool guessing_ = false;  // the line being mapped tells no language, nor has its story
  std::u32string word_;    // scratch
};

}  // namespace fnissare
