#include "terminal/charset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <optional>
#include <string>

#include "runtime/text_screen.h"
#include "terminal/keyboard.h"
#include "terminal/renderer.h"

namespace fnissare {
namespace {

// Bytes the program's own screens print: the Swedish letters and the title boxes' lines.
constexpr uint8_t kSmallARing = 0x86, kSmallADiaeresis = 0x84, kSmallODiaeresis = 0x94;
constexpr uint8_t kCapitalADiaeresis = 0x8E, kCapitalARing = 0x8F;
constexpr uint8_t kDoubleTopLeft = 201, kDoubleHorizontal = 205, kDoubleVertical = 186;

TEST(CharsetTest, GlyphsInTheCodesetOrALookAlike) {
  struct Case {
    const char* codeset;
    uint8_t byte;
    std::string glyph;
  };
  // A codeset that has the character gives its own byte for it, even at another place: the double
  // line is 0xCD in CP437 and 0xA0 in KOI8-R. Only where it is lacking, as in ISO-8859-1, does "="
  // stand in. Bytes 0 and 255 come out as plain blanks.
  const Case cases[] = {
      {"UTF-8", kSmallARing, "\u00E5"},
      {"UTF-8", kDoubleTopLeft, "\u2554"},
      {"UTF-8", 238, "\u00AF"},
      {"UTF-8", 27, "\u2190"},
      {"ISO-8859-1", kSmallARing, "\xE5"},
      {"ISO-8859-1", kSmallADiaeresis, "\xE4"},
      {"ISO-8859-1", kSmallODiaeresis, "\xF6"},
      {"ISO-8859-1", kCapitalADiaeresis, "\xC4"},
      {"ISO-8859-1", kCapitalARing, "\xC5"},
      {"ISO-8859-1", 238, "\xAF"},
      {"ISO-8859-1", kDoubleTopLeft, "+"},
      {"ISO-8859-1", kDoubleHorizontal, "="},
      {"ISO-8859-1", kDoubleVertical, "|"},
      {"ISO-8859-1", 196, "-"},  // single horizontal
      {"ISO-8859-1", 179, "|"},  // single vertical
      {"ISO-8859-1", 219, "#"},  // full block
      {"ISO-8859-1", 0, " "},
      {"ISO-8859-1", 255, " "},
      {"ISO-8859-15", kSmallARing, "\xE5"},
      {"ISO-8859-15", kDoubleHorizontal, "="},
      {"CP850", kSmallARing, "\x86"},
      {"CP850", kDoubleTopLeft, "\xC9"},
      {"CP437", kDoubleHorizontal, "\xCD"},
      {"KOI8-R", kDoubleHorizontal, "\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codeset << " byte " << int{c.byte});
    const Charset charset(c.codeset);
    EXPECT_EQ(charset.utf8(), std::string(c.codeset) == "UTF-8");
    EXPECT_EQ(charset.Glyph(c.byte), c.glyph);
  }
}

TEST(CharsetTest, NoGlyphIsEmptyOrAControlByte) {
  for (const char* codeset : {"UTF-8", "ISO-8859-1", "ISO-8859-15", "CP850", "CP437", "KOI8-R"}) {
    SCOPED_TRACE(codeset);
    const Charset charset(codeset);
    for (int b = 0; b < 256; ++b) {
      const std::string_view glyph = charset.Glyph(static_cast<uint8_t>(b));
      ASSERT_FALSE(glyph.empty()) << b;
      // Looks at single bytes because a UTF-8 glyph has several. Bytes from 0x80 to 0x9F have to
      // pass: in CP850 the letter å is 0x86.
      for (const char c : glyph) {
        const auto out = static_cast<uint8_t>(c);
        ASSERT_FALSE(out < 0x20 || out == 0x7F)
            << "byte " << b << " leaves as control " << int{out};
      }
    }
  }
}

TEST(CharsetTest, CodePage437IsItsOwnCodeset) {
  const Charset charset("CP437");
  // Starts at 128 because lower bytes include the control codes, which never leave as themselves.
  // It stops before 255, which the tables here expect as a blank.
  for (int b = 128; b < 255; ++b) {
    if (b == 238) continue;  // shown as the macron, which code page 437 lacks
    ASSERT_EQ(charset.Glyph(static_cast<uint8_t>(b)), std::string(1, static_cast<char>(b))) << b;
  }
}

// A codeset iconv lacks gets ASCII, with the same look-alikes whatever the locale in effect.
TEST(CharsetTest, UnknownCodesetFallsBackToAscii) {
  // Copied into a string, because a later setlocale call may overwrite what the returned pointer
  // refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);  // whose own tables know no accents
  // Built while the C locale is in effect and examined after the old one is back, so the
  // look-alikes cannot come from the locale's own tables.
  const Charset charset("NO-SUCH-CODESET");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_FALSE(charset.utf8());
  // The name that was asked for is kept, so a caller can tell that the fallback is in use; for a
  // codeset that was found it is empty, as the last lines check.
  EXPECT_EQ(charset.missing(), "NO-SUCH-CODESET");
  const std::pair<uint8_t, const char*> cases[] = {
      {kSmallARing, "a"},
      {kSmallADiaeresis, "a"},
      {kSmallODiaeresis, "o"},
      {kCapitalARing, "A"},
      {kCapitalADiaeresis, "A"},
      {0x99, "O"},
      {0x82, "e"},
      {0x91, "a"},  // ae
      {238, "-"},   // the separators' line
      {kDoubleTopLeft, "+"},
      {kDoubleHorizontal, "="},
      {kDoubleVertical, "|"},
      {196, "-"},
      {179, "|"},
      {219, "#"},
      {0, " "},
      {255, " "},
      {'A', "A"},
  };
  for (const auto& [byte, glyph] : cases) EXPECT_EQ(charset.Glyph(byte), glyph) << int{byte};
  for (int b = 0; b < 256; ++b) {
    const std::string_view glyph = charset.Glyph(static_cast<uint8_t>(b));
    // One character for each byte, even for æ, which becomes a lone "a".
    ASSERT_EQ(glyph.size(), 1u) << b;
    EXPECT_TRUE(glyph[0] >= 0x20 && glyph[0] < 0x7F) << b;
  }
  // Text is not bound to one cell a byte: 27 becomes the two characters "<-" here, while Glyph has
  // to give a single one for it.
  EXPECT_EQ(charset.Text("Sl\x86 in ditt VAL\x1b"), "Sla in ditt VAL<-");
  EXPECT_TRUE(Charset("UTF-8").missing().empty());
  EXPECT_TRUE(Charset("ISO-8859-1").missing().empty());
}

// The renderer counts one column a glyph: a look-alike of several characters would push the
// rest of its row aside.
TEST(CharsetTest, EveryGlyphOfAnEightBitCodesetFillsOneCell) {
  // UTF-8 is left out because size() counts bytes, and only in an eight-bit codeset is that also
  // the number of columns.
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "CP850", "CP437", "KOI8-R"}) {
    SCOPED_TRACE(codeset);
    const Charset charset(codeset);
    for (int b = 0; b < 256; ++b) ASSERT_EQ(charset.Glyph(static_cast<uint8_t>(b)).size(), 1u) << b;
  }
}

TEST(CharsetTest, TheCLocaleIsUtf8) {
  EXPECT_TRUE(Charset().utf8());
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // Both names stand for a locale whose own codeset is plain ASCII in the usual C libraries, yet
  // FromLocale has to choose UTF-8 for them.
  for (const char* locale : {"C", "POSIX"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    const Charset charset = Charset::FromLocale();
    EXPECT_TRUE(charset.utf8()) << locale << ": " << charset.name();
    EXPECT_EQ(charset.Glyph(kSmallARing), "\u00E5");
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(CharsetTest, TextKeepsLineBreaksAndTabs) {
  // Glyph never returns a control byte, so Text has to let CR, LF and tab through itself. Other
  // control bytes still become pictures, as the Esc at the end shows.
  EXPECT_EQ(Charset("ISO-8859-1").Text("Sl\x86 in\r\n\tett VAL\x1b"), "Sl\xE5 in\r\n\tett VAL<-");
  EXPECT_EQ(Charset().Text("R\x84ksm\x94rg\x86s\n"), "R\u00E4ksm\u00F6rg\u00E5s\n");
}

TEST(CharsetTest, TypedTextBecomesUtf8) {
  struct Case {
    const char* codeset;
    // What each read from the terminal delivers, in order; the breaks between the strings are part
    // of the case.
    std::vector<std::string> reads;
    std::string utf8;
  };
  const Case cases[] = {
      {"UTF-8", {"\xC3", "\xA5z"}, "\u00E5z"},  // passed on as it is; the decoder joins it
      {"ISO-8859-1", {"\xE5\xE4\xF6\xC5\xC4\xD6"}, "\u00E5\u00E4\u00F6\u00C5\u00C4\u00D6"},
      {"ISO-8859-15", {"\xA4"}, "\u20AC"},
      {"CP850", {"\x86\x84\x94"}, "\u00E5\u00E4\u00F6"},
      {"KOI8-R", {"\xC1"}, "\u0430"},
      // A character split between two reads waits for its second byte.
      {"EUC-JP", {"a\xA4", "\xA2"}, "a\u3042"},
      // ASCII has no byte 0xE5: it is dropped, the rest goes on.
      {"ANSI_X3.4-1968", {"a\xE5", "b"}, "ab"},
      // Nor has the ASCII a codeset iconv lacks falls back to: no byte past 127 is a letter.
      {"NO-SUCH-CODESET", {"a\xC3\xA5", "b\xE5"}, "ab"},
      // Escape sequences pass untouched.
      {"ISO-8859-1", {"\x1b[A\x1b\xE5"}, "\x1b[A\x1b\u00E5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    // One object takes all reads of a case, because it carries an unfinished character from one
    // call to the next. For EUC-JP the first call can add only "a"; 0xA4 waits until 0xA2
    // completes it. ToUtf8 appends to out, so the pieces join up.
    TypedText typed{Charset(c.codeset)};
    std::string out;
    for (const std::string& read : c.reads) typed.ToUtf8(read, out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(CharsetTest, TypedLatin1LettersArriveAsCodePage437Bytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string typed = "\xE5\xE4\xF6\xC5\xC4\xD6\x1b[D";
  ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // All nine bytes are in the pipe by now, and closing the writing end makes a read after them
  // meet the end of input instead of blocking.
  close(fds[1]);
  TerminalKeys keys(fds[0], Charset("ISO-8859-1"));
  // Each letter changes its code twice: å comes in as 0xE5, is decoded by way of UTF-8 and leaves
  // as 0x86. The last one, 0x99, is Ö.
  for (const uint8_t expected : {kSmallARing, kSmallADiaeresis, kSmallODiaeresis, kCapitalARing,
                                 kCapitalADiaeresis, uint8_t{0x99}}) {
    const std::optional<Key> key = keys.Wait().key;
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, Key::Char(expected));
  }
  const std::optional<Key> left = keys.Wait().key;
  ASSERT_TRUE(left.has_value());
  // The sequence after the letters must reach the decoder unconverted to be known as the left
  // arrow.
  EXPECT_EQ(*left, Key::Named(KeyName::kLeft));
  close(fds[0]);
}

// A character the code page lacks is typed as iconv's look-alike for it, the same whatever the
// locale in effect, and the locale is left as it was.
TEST(CharsetTest, ALookAlikeForWhatTheCodePageLacksIsTheSameInEveryLocale) {
  struct Case {
    char32_t code_point;
    std::optional<uint8_t> byte;
  };
  const Case cases[] = {
      {U'\u0161', 's'},               // š
      {U'\u0141', 'L'},               // Ł
      {U'\u0151', 'o'},               // ő
      {U'\u201C', '"'},               // “
      {U'\u20AC', std::nullopt},      // €, whose look-alike EUR is three characters
      {U'\u0153', std::nullopt},      // œ, likewise oe
      {U'\U0001F600', std::nullopt},  // an emoji, which has none
  };
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // The C locale's own tables know no accents; C.UTF-8's do.
  for (const char* locale : {"C", "C.UTF-8", "POSIX"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    for (const Case& c : cases) {
      EXPECT_EQ(Cp437LookAlike(c.code_point), c.byte) << std::hex << uint32_t{c.code_point};
    }
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

// What the keyboard gives for š, é and € as a UTF-8 terminal and an ISO-8859-15 one send them:
// the look-alike s, é as it is, and a key without a character, which the editor refuses aloud.
TEST(CharsetTest, TypedCharactersTheCodePageLacksArriveAsALookAlikeOrARefusedKey) {
  struct Case {
    const char* codeset;
    std::string typed;
  };
  const Case cases[] = {
      {"UTF-8", "\xC5\xA1\xC3\xA9\xE2\x82\xAC\xC2\xA7x"},
      {"ISO-8859-15", "\xA8\xE9\xA4\xA7x"},
  };
  const Key expected[] = {Key::Char('s'), Key::Char(0x82), Key::Named(KeyName::kUnknown),
                          Key::Named(KeyName::kUnknown), Key::Char('x')};
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.codeset) + " under " + locale);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ASSERT_EQ(write(fds[1], c.typed.data(), c.typed.size()),
                static_cast<ssize_t>(c.typed.size()));
      close(fds[1]);
      TerminalKeys keys(fds[0], Charset(c.codeset));
      for (const Key& want : expected) {
        const std::optional<Key> key = keys.Wait().key;
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(*key, want);
      }
      EXPECT_EQ(keys.Wait().reason, WakeReason::kEnded);
      close(fds[0]);
    }
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(CharsetTest, FramesAreWrittenInTheTerminalsCodeset) {
  TextScreen s;
  s.ClearScreen();
  s.PrintText("Sl\x86 in ditt VAL \xC9\xCD\xBB", false);
  Renderer latin1(-1, ColorMode::kAnsi16, 25, 80, Charset("ISO-8859-1"));
  s.Observe(latin1);
  const std::string frame = latin1.BuildFrame(s.image(), {});
  // The search needs the text in one unbroken run of bytes, with the corner, line and corner of
  // the box as "+=+".
  EXPECT_NE(frame.find("Sl\xE5 in ditt VAL +=+"), std::string::npos);
  Renderer ascii(-1, ColorMode::kAnsi16, 25, 80, Charset("NO-SUCH-CODESET"));
  s.Observe(ascii);
  const std::string ascii_frame = ascii.BuildFrame(s.image(), {});
  EXPECT_NE(ascii_frame.find("Sla in ditt VAL +=+"), std::string::npos);
  // Holds for the whole frame, escape sequences included, not just for the printed text.
  for (const char c : ascii_frame) ASSERT_LT(static_cast<uint8_t>(c), 0x80);
  Renderer utf8(-1, ColorMode::kAnsi16, 25, 80);
  s.Observe(utf8);
  EXPECT_NE(utf8.BuildFrame(s.image(), {}).find("Sl\u00E5 in ditt VAL \u2554\u2550\u2557"),
            std::string::npos);
}

}  // namespace
}  // namespace fnissare
