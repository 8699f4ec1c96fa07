// Letters of other alphabets as the Latin letters a reader of Swedish or English expects,
// through ICU's transliterators, whose rules do not depend on the user's locale. ICU is opened
// only when a text first holds a letter that needs it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fnissare {

enum class Script {
  kCyrillic,
  kGreek,
  kLatin,
  kMark,        // a combining mark, which goes with the letter before it
  kOther,       // digits, punctuation and symbols, which no alphabet owns
  kUnreadable,  // Han, kana, Arabic, Hebrew, Hangul, ...: nothing a reader here could read
};
Script ScriptOf(char32_t c);
// ICU's own answer, which ScriptOf gives without opening ICU for the characters most text is
// written in; none when ICU cannot be opened.
std::optional<Script> ScriptByIcu(char32_t c);

// Why ICU could not be opened when a text needed it, as the dynamic loader words it; empty
// while no text needed it or it opened. Without it letters are spelt worse than the packer
// promises, so a pack that needed it fails.
const std::string& IcuFailure();

// Russian and Bulgarian write some letters alike and spell them differently (щ is shch and
// sht), so a text's language decides how its Cyrillic words are spelt.
enum class Cyrillic { kRussian, kBulgarian };

class LatinLetters {
 public:
  LatinLetters();
  ~LatinLetters();
  LatinLetters(const LatinLetters&) = delete;
  LatinLetters& operator=(const LatinLetters&) = delete;

  // A word of Cyrillic or Greek letters, with its marks, in Latin letters; what comes out
  // may still hold letters with accents code page 437 lacks. Empty when ICU cannot say.
  std::u32string Word(Script script, Cyrillic language, std::u32string_view word);
  // One Latin letter that code page 437 lacks, or that a word came out as: with the accents
  // code page 437 lacks taken off (ő as o, ḗ as é), or as its ASCII letters (ł as l). A
  // letter of the text itself that Esperanto writes comes out as the x-system spells it
  // (ĉ as cx). Empty when there is nothing near.
  std::u32string Letter(char32_t c, bool of_text);
  // A letter and a combining mark as the one letter they make, where Unicode has one.
  std::optional<char32_t> Composed(char32_t base, char32_t mark);

 private:
  struct Icu;
  std::unique_ptr<Icu> icu_;
};

}  // namespace fnissare
