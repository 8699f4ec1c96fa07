#include "text/cp437.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wctype.h>

#include <optional>
#include <string>
#include <string_view>

#include "text/digit.h"

namespace fnissare {
namespace {

// A round trip also shows that no two of the bytes 1 to 255 share a code point, since one of them
// would then come back as the other.
TEST(Cp437Test, EveryByteRoundTripsThroughItsCodePoint) {
  for (int b = 1; b <= 255; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(UnicodeToCp437(cp), std::optional<uint8_t>(b)) << b;
  }
  // And every byte string, byte 0 included, through UTF-8.
  std::string all;
  // The string holds a byte 0 first, so both conversions must go by length and not stop at a
  // terminator.
  for (int b = 0; b <= 255; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

TEST(Cp437Test, KnownCharacters) {
  struct Case {
    char32_t cp;
    uint8_t byte;
  };
  const Case cases[] = {
      {U'å', 0x86}, {U'ä', 0x84},     {U'ö', 0x94}, {U'Å', 0x8F}, {U'Ä', 0x8E}, {U'Ö', 0x99},
      {U'é', 0x82}, {U'ü', 0x81},     {U'Ç', 0x80}, {U'╔', 201},  {U'╗', 187},  {U'╚', 200},
      {U'╝', 188},  {U'═', 205},      {U'║', 186},  {U'☺', 1},    {U'•', 7},    {U'◙', 10},
      {U'♪', 13},   {U'←', 27},       {U'▼', 31},   {U'⌂', 127},  {U'ε', 238},  {U'ß', 0xE1},
      {U'²', 253},  {U'\u00A0', 255}, {U'A', 'A'},  {U' ', ' '},  {U'~', '~'},  {U'£', 0x9C},
  };
  for (const Case& c : cases) {
    // The byte is streamed as an int because a uint8_t would print as a character.
    EXPECT_EQ(UnicodeToCp437(c.cp), std::optional<uint8_t>(c.byte)) << int{c.byte};
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << int{c.byte};
  }
  // What the screen shows maps back too: the macron of 238, and beta typed for sharp s.
  EXPECT_EQ(UnicodeToCp437(U'\u00AF'), std::optional<uint8_t>(238));
  // These mappings go one way: by the table above, 0xE1 gives ß and 238 gives ε. Going from
  // Unicode to a byte and back may thus change the character.
  EXPECT_EQ(UnicodeToCp437(U'β'), std::optional<uint8_t>(0xE1));
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'😀'), std::nullopt);
  // No near letter is substituted: ā is refused, not turned into a.
  EXPECT_EQ(UnicodeToCp437(U'ā'), std::nullopt);
}

// The small letter of each capital, in the code page; a letter without a pair there, a symbol
// and a small letter stay as they are.
TEST(Cp437Test, SmallLettersArePairsOfTheCodePage) {
  struct Case {
    char32_t letter;
    char32_t small;
  };
  const Case cases[] = {
      {U'A', U'a'}, {U'I', U'i'}, {U'Z', U'z'}, {U'Å', U'å'}, {U'Ä', U'ä'}, {U'Ö', U'ö'},
      {U'É', U'é'}, {U'Ü', U'ü'}, {U'Ç', U'ç'}, {U'Ñ', U'ñ'}, {U'Æ', U'æ'}, {U'Σ', U'σ'},
      {U'Φ', U'φ'}, {U'Γ', U'Γ'}, {U'Ω', U'Ω'}, {U'å', U'å'}, {U'i', U'i'}, {U'ß', U'ß'},
      {U'µ', U'µ'}, {U'ÿ', U'ÿ'}, {U'1', U'1'}, {U'╔', U'╔'}, {U'☺', U'☺'}, {U'@', U'@'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437SmallLetter(*UnicodeToCp437(c.letter)), *UnicodeToCp437(c.small))
        << static_cast<uint32_t>(c.letter);
  }
  EXPECT_EQ(Cp437SmallLetter(0), 0);
  EXPECT_EQ(Cp437SmallLetter(255), 255);
}

// Where a character's small letter is in the code page, or the character itself is, the fold
// gives what Unicode's case mapping gives, as the C library has it in C.UTF-8; whatever the
// locale, that is the mapping.
TEST(Cp437Test, SmallLettersFollowUnicodesCaseMapping) {
  const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (unicode == locale_t{}) GTEST_SKIP() << "no C.UTF-8 locale";
  const auto fold = [](std::optional<uint8_t> byte) {
    return byte ? std::optional<uint8_t>(Cp437SmallLetter(*byte)) : std::nullopt;
  };
  int compared = 0;
  for (char32_t c = 1; c < 0x30000; ++c) {
    const auto wide = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), unicode));
    std::optional<uint8_t> ours = fold(UnicodeToCp437(c));
    if (!ours) ours = UnicodeToCp437(SmallLetterOf(c));
    std::optional<uint8_t> theirs = UnicodeToCp437(wide);
    if (!theirs) theirs = UnicodeToCp437(c);
    if (!ours && !theirs) continue;
    ++compared;
    EXPECT_EQ(ours, theirs) << std::hex << static_cast<uint32_t>(c);
  }
  ::freelocale(unicode);
  EXPECT_GT(compared, 250);
}

// The glyph differs from Cp437ToUnicode for 238, a macron instead of ε, and for 255, a plain space
// instead of U+00A0.
TEST(Cp437Test, ScreenGlyphs) {
  EXPECT_EQ(Cp437Glyph(0), U' ');
  EXPECT_EQ(Cp437Glyph(255), U' ');
  EXPECT_EQ(Cp437Glyph(238), U'\u00AF');
  for (int b = 1; b <= 254; ++b) {
    if (b == 238) continue;
    EXPECT_EQ(Cp437Glyph(static_cast<uint8_t>(b)), Cp437ToUnicode(static_cast<uint8_t>(b))) << b;
  }
  // No glyph is a control character.
  for (int b = 0; b <= 255; ++b) {
    const char32_t g = Cp437Glyph(static_cast<uint8_t>(b));
    // The two ranges are the controls below 0x20 and those from 0x7F to 0x9F. Byte 10, for one,
    // must show as ◙ and not as a line feed.
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << b;
  }
}

TEST(Cp437Test, Utf8ToCp437) {
  // The expected literal is split after \x84 because a hex escape takes in each hex digit that
  // follows, and the c of "cka" is one. "D\x8FLIGA.DAT" needs no split, as L is not.
  EXPECT_EQ(Utf8ToCp437("Fräcka historier"),
            "Fr\x84"
            "cka historier");
  EXPECT_EQ(Utf8ToCp437("DÅLIGA.DAT"), "D\x8FLIGA.DAT");
  EXPECT_EQ(Utf8ToCp437("╔══╗"), "\xC9\xCD\xCD\xBB");
  EXPECT_EQ(Utf8ToCp437(""), "");
  EXPECT_EQ(Utf8ToCp437("a\tb\r\n"), "a\tb\r\n") << "control bytes pass as they are";
  EXPECT_EQ(Utf8ToCp437(std::string("\0x", 2)), std::string("\0x", 2));
}

TEST(Cp437Test, Utf8ToCp437RejectsUnmappableAndMalformedText) {
  struct Case {
    std::string utf8;
    // A byte offset to the start of the sequence that fails, not to the byte that breaks it: "pris
    // 5 " is seven bytes, so the euro sign gives 7.
    size_t bad_at;
  };
  const Case cases[] = {
      {"pris 5 €", 7},          // no such character
      {"smile 😀", 6},           // nor this
      {"ab\xC3", 2},            // cut short
      {"\xC3(", 0},             // broken continuation
      {"x\x80", 1},             // lone continuation byte
      {"\xC0\xAF", 0},          // overlong
      {"ok\xE0\x80\xAF", 2},    // overlong, three bytes
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xFF", 0},              // never in UTF-8
      {"\xE2\x95", 0},          // box character cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // No case expects 999, so an offset that was never written shows up.
    size_t bad_at = 999;
    EXPECT_EQ(Utf8ToCp437(c.utf8, &bad_at), std::nullopt);
    EXPECT_EQ(bad_at, c.bad_at);
    EXPECT_EQ(Utf8ToCp437(c.utf8), std::nullopt);
  }
}

TEST(Cp437Test, DecodeUtf8Lengths) {
  struct Case {
    std::string text;
    std::optional<char32_t> cp;
    // On failure this counts the bytes before the one that breaks the sequence, 2 for "\xF0\x9F(",
    // but at least 1 for a lone continuation byte. It is 0 when the text ends too soon.
    size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"é!", U'é', 2},
      {"═", U'═', 3},
      {"😀", U'😀', 4},
      {"\xE2\x95", std::nullopt, 0},
      {"\xE2(", std::nullopt, 1},
      {"\xF0\x9F(", std::nullopt, 2},
      {"\x80", std::nullopt, 1},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t length = 99;
    EXPECT_EQ(DecodeUtf8(c.text, length), c.cp);
    EXPECT_EQ(length, c.length);
  }
}

TEST(Cp437Test, AppendUtf8) {
  std::string out;
  // The four characters take one, two, three and four bytes, so each encoded length is covered.
  for (char32_t cp : {U'a', U'å', U'═', U'😀'}) AppendUtf8(out, cp);
  EXPECT_EQ(out, "aå═😀");
}

// Made while compiling: a wrong byte here fails the build before any test runs.
static_assert("Läser från FRÄCKISA.DAT"_cp437 ==
              "L\x84ser fr\x86n FR\x8E"
              "CKISA.DAT");
static_assert(Cp437Byte(U'═') == 205 && Cp437Byte(U'¯') == 238);

TEST(Cp437Test, TextsMadeWhileCompilingMatchTheConversionAtRunTime) {
  struct Case {
    std::string_view made;
    std::string_view utf8;
  };
  const Case cases[] = {
      {" Tryck på RETURN för återgång till menyn."_cp437,
       " Tryck på RETURN för återgång till menyn."},
      {"VÄLKOMMEN ÅTER! Ö ö é ü"_cp437, "VÄLKOMMEN ÅTER! Ö ö é ü"},
      {"╔═╗║╚╝ ¯¯"_cp437, "╔═╗║╚╝ ¯¯"},
      {"två\nrader\t"_cp437, "två\nrader\t"},  // control characters stay what they are
      {"delad "
       "text"_cp437,
       "delad text"},
      {""_cp437, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // The literal is wrapped in an optional because the run-time conversion may return no value,
    // which must count as a mismatch.
    EXPECT_EQ(std::optional<std::string>(c.made), Utf8ToCp437(c.utf8));
  }
  EXPECT_EQ("a\0b"_cp437, std::string_view("a\0b", 3)) << "a byte 0 inside is kept";
}

TEST(Cp437Test, DigitsAreTheTenAsciiOnes) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(IsDigit(static_cast<char32_t>(c)), c >= '0' && c <= '9') << c;
    // A byte past 127 in a signed char is no digit either.
    EXPECT_EQ(IsDigit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
  }
  // This is a digit in Unicode, but not an ASCII one.
  EXPECT_FALSE(IsDigit(U'٣'));
}

}  // namespace
}  // namespace fnissare
