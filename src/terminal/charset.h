// The character set of the user's terminal: the locale's codeset, UTF-8 in the common case.
// Text goes out in it and typed keys come in in it; inside, everything is code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/cp437.h"

namespace fnissare {

class Charset {
 public:
  // UTF-8.
  Charset();
  // A codeset by its iconv name. One that iconv does not know gets ASCII, which every terminal
  // shows, with look-alikes for the rest; missing() then names it.
  explicit Charset(std::string_view codeset);
  // The codeset of the locale in effect (after setlocale(LC_ALL, "")). The ASCII of the C and
  // POSIX locales almost always means a UTF-8 terminal without a locale set, so it is UTF-8.
  static Charset FromLocale();

  const std::string& name() const { return name_; }
  bool utf8() const { return utf8_; }
  // The codeset asked for that iconv does not know; empty when there was none.
  const std::string& missing() const { return missing_; }

  // How a screen cell holding a code page 437 byte is written: its glyph (Cp437Glyph) in this
  // codeset, a look-alike where the codeset lacks it (box drawings as + - = |), "?" failing that.
  // A look-alike of several characters gives its first, as a cell holds one.
  std::string_view Glyph(uint8_t byte) const { return glyphs_[byte]; }
  const GlyphTable& glyphs() const { return glyphs_; }

  // Code page 437 text as plain text in this codeset: tab, line feed and carriage return as
  // they are, every other byte as its glyph, a look-alike here in full ("<-" for the arrow).
  std::string Text(std::string_view cp437) const;

 private:
  // Builds the glyphs and texts in `codeset`; false, with nothing changed, when iconv does not
  // know it.
  bool UseCodeset(const std::string& codeset);

  std::string name_;
  bool utf8_ = true;
  std::string missing_;
  GlyphTable glyphs_;
  GlyphTable texts_;
};

// The code page 437 byte that stands in for a typed character the code page lacks (š as s):
// iconv's transliteration into code page 437, made with the tables of one locale whatever locale
// the program runs in. None where there is no look-alike of one character (€ would be EUR).
std::optional<uint8_t> Cp437LookAlike(char32_t code_point);

// What a terminal sends in its codeset, turned into UTF-8 for the key decoder. A character
// split between two reads is held until its rest arrives; bytes that are no character in the
// codeset are dropped.
class TypedText {
 public:
  explicit TypedText(const Charset& charset);

  // Appends the UTF-8 form of `bytes` to `out`.
  void ToUtf8(std::string_view bytes, std::string& out);

 private:
  struct Closer {
    void operator()(void* descriptor) const;
  };
  std::unique_ptr<void, Closer> converter_;  // none for UTF-8, which passes unchanged
  std::string held_;
};

}  // namespace fnissare
