/*
 * Takes text through the stages that turn a UTF-8 line into fixed-size pages of code page 437.
 * RowMapper spells a line out as a row, WrapRow and RowFitter bring wide rows within the page's
 * width, PageEnds chooses the breaks, and LayPage fills a record with one page's rows. Each stage
 * is tested alone, on rows written here by hand or by the small builders, so an error in one stage
 * does not hide behind another. RowMapper keeps state between lines, so it matters whether a test
 * shares one mapper or makes a new one. The page breaks are also tried on random stories, against
 * rules the test works out for itself.
 */
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pack/page_breaks.h"
#include "pack/page_shape.h"
#include "pack/row_fitter.h"
#include "pack/row_mapper.h"
#include "storage/story_record.h"

namespace fnissare {

// gtest finds this by argument-dependent lookup, which does not look into an unnamed namespace, so
// it has to stand outside the one below. The counts come in the same order as in the braces of the
// case tables, so a failure can be compared with its table row directly.
void PrintTo(const RowChanges& c, std::ostream* out) {
  *out << "{" << c.transliterated << ", " << c.unknown << ", " << c.overstrikes << ", "
       << c.controls << ", " << c.sequences << ", " << c.cp1252 << "}";
}

namespace {

// `line` is a std::string and not a char pointer because one case holds a NUL in its middle, where
// a pointer would end the text.
struct MapCase {
  const char* what;
  std::string line;
  std::string row;  // code page 437
  // The order is transliterated, unknown, overstrikes, controls, sequences, cp1252. Counts left
  // out at the end are zero, and {} expects a line that needed no change at all.
  RowChanges changes;
};

// Counts are of source characters, and one character can count twice: an unknown one is also
// transliterated, as is one read as code page 1252. In "ab\b\bc" two backspaces lead back to a, c
// strikes over it (one overstrike), and the backspace left over counts as a control. A colour code
// takes at most two digits for each colour, so "123" after \x03 leaves "3", and a comma without a
// digit after it stays. Literals are split after \x03 and \x1B where a hex digit follows, since a
// \x escape takes in every hex digit it meets.
const MapCase kMapCases[] = {
    {"code page 437 as it is",
     "Räksmörgås ½ ╔═╗ ☺",
     "R\x84ksm\x94rg\x86s \xAB \xC9\xCD\xBB \x01",
     {}},
    {"tabs stop every 8 columns", "a\tb\t\tc", "a       b               c", {}},
    {"trailing blanks and tabs go", "slut \t  ", "slut", {}},
    {"no-break space stays", "a\u00A0", "a\xFF", {}},
    {"dashes and quotes", "– — “x” ‘y’", "- -- \"x\" 'y'", {6, 0, 0, 0}},
    {"ellipsis and signs widen the row", "…©™€", "...(C)(TM)EUR", {4, 0, 0, 0}},
    {"a tab stop counts the widened text", "…\tx", "...     x", {1, 0, 0, 0}},
    {"accents off letters code page 437 lacks", "Dvořák š č Ł", "Dvor\xA0k s c L", {4, 0, 0, 0}},
    {"Cyrillic spelt out", "Жук", "Zhuk", {3, 0, 0, 0}},
    {"nothing near becomes ?", "\u266A \U0001F600 \u4E2D", "? ? ?", {3, 3, 0, 0}},
    {"a glyph on a byte the page acts on", "\u2022 \u25B2", "o ?", {2, 1, 0, 0}},
    {"decomposed letters are put together",
     "Ra\u0308ksmo\u0308rga\u030As e\u0301 N\u0303",
     "R\x84ksm\x94rg\x86s \x82 \xA5",
     {}},
    {"a mark code page 437 has no letter for goes", "s\u030C \u0308", "s", {2, 0, 0, 0}},
    {"underline before", "_\bo_\bk", "ok", {0, 0, 2, 0}},
    {"underline after", "o\b_k\b_", "ok", {0, 0, 2, 0}},
    {"bold", "B\bBo\bo", "Bo", {0, 0, 2, 0}},
    {"overstruck letter outside code page 437", "_\b\u2013 \u2013\b\u2013", "- -", {2, 0, 2, 0}},
    {"backspace with nothing before", "\bx", "x", {0, 0, 0, 1}},
    {"backspace at the end", "x\b", "x", {0, 0, 0, 1}},
    {"two backspaces", "ab\b\bc", "cb", {0, 0, 1, 1}},
    {"a run struck over column by column", "____\b\b\b\bBODY!", "BODY!", {0, 0, 4, 0}},
    {"a word struck twice", "Fet\b\b\bFet", "Fet", {0, 0, 3, 0}},
    {"a word underlined after", "ord\b\b\b___", "ord", {0, 0, 3, 0}},
    {"struck over in the middle", "abc\b\b_", "abc", {0, 0, 1, 1}},
    {"backspaces past the start of the row", "ab\b\b\b__", "ab", {0, 0, 2, 1}},
    {"a backspace does not go back over a tab", "a\t\bb", "a       b", {0, 0, 0, 1}},
    {"bell, form feed, escape, lone CR", "a\a\fb\x1B[31mc\rd", "abcd", {0, 0, 0, 3, 1}},
    {"DEL and C1 controls", "a\x7F\u0081b", "ab", {0, 0, 0, 2}},
    {"CSI colours go whole", "\x1B[1;32mgr\u00F6n\x1B[m", "gr\x94n", {0, 0, 0, 0, 2}},
    {"CSI with private parameters and intermediates",
     "a\x1B[?25hb\x1B[1 qc",
     "abc",
     {0, 0, 0, 0, 2}},
    {"8-bit CSI", "a\u009B31mb", "ab", {0, 0, 0, 0, 1}},
    {"OSC up to BEL or ST",
     "\x1B]0;titel\ax\x1B]8;;http://e.se/\x1B\\l\u00E4nk\x1B]8;;\x1B\\",
     "xl\x84nk",
     {0, 0, 0, 0, 3}},
    {"DCS, SOS, PM and APC up to ST",
     "\x1BPq#0\x1B\\a\x1BXs\x1B\\b\x1B^p\x1B\\c\x1B_g\x07\x1B\\d",
     "abcd",
     {0, 0, 0, 0, 4}},
    {"two-byte ESC sequences, with intermediates",
     "\x1B(Ba\x1B)0b\x1B=c\x1B"
     "7d\x1B"
     "De",
     "abcde",
     {0, 0, 0, 0, 5}},
    {"an OSC without its end takes the rest of the line", "a\x1B]0;titel", "a", {0, 0, 0, 0, 1}},
    {"a DCS without its end", "b\x1BPq#0;2;0;0;0#0!6~", "b", {0, 0, 0, 0, 1}},
    {"an SOS without its end", "c\x1BXs t", "c", {0, 0, 0, 0, 1}},
    {"a PM without its end", "d\x1B^p", "d", {0, 0, 0, 0, 1}},
    {"an APC without its end", "e\x1B_Gf=100;AAAA", "e", {0, 0, 0, 0, 1}},
    {"a BEL ends only an OSC", "f\x1BPq\ag\x1B\\h", "fh", {0, 0, 0, 0, 1}},
    {"strings up to ST in its 8-bit form", "a\x1B]0;t\u009Cb\x1B_g\u009Cc", "abc", {0, 0, 0, 0, 2}},
    {"8-bit OSC, DCS, SOS, PM and APC up to ST or BEL",
     "a\u009D0;t\ab\u0090q\u009Cc\u0098s\x1B\\d\u009Ep\u009Ce\u009F_g\u009Cf",
     "abcdef",
     {0, 0, 0, 0, 5}},
    {"an 8-bit OSC without its end", "a\u009D8;;http://e.se/", "a", {0, 0, 0, 0, 1}},
    {"an 8-bit DCS without its end", "a\u0090q#0", "a", {0, 0, 0, 0, 1}},
    {"a CSI cut short by the line's end", "a\x1B[31", "a", {0, 0, 0, 0, 1}},
    {"a CSI cut short by a character outside it", "\x1B[3\u00E9", "\x82", {0, 0, 0, 0, 1}},
    {"an ESC that starts nothing", "a\x1B\u00E9\x1B", "a\x82", {0, 0, 0, 2}},
    {"colour codes with their colours",
     "\x03"
     "4r\u00F6d\x03"
     "12,01bl\u00E5\x03 x\x03"
     "4,y\x03"
     "123\x03"
     "04,123",
     "r\x94"
     "dbl\x86 x,y33",
     {0, 0, 0, 0, 6}},
    {"C1 controls that were code page 1252",
     "it\u0092s \u0093ja\u0094 \u0096 \u0085 \u0080 \u008A",
     "it's \"ja\" - ... EUR S",
     {7, 0, 0, 0, 0, 7}},
    {"an 8-bit CSI cut short is code page 1252 too", "a\u009B", "a>", {1, 0, 0, 0, 0, 1}},
    {"what code page 1252 leaves undefined stays a control",
     "a\u0081\u008D\u008Fb",
     "ab",
     {0, 0, 0, 3}},
    {"an 8-bit SOS, PM or APC without its end is code page 1252",
     "\u0098 \u009E \u009F",
     "~ z Y",
     {3, 0, 0, 0, 0, 3}},
    {"bidirectional and zero-width marks", "a\u202Eb\u200Bc\u2066d\uFEFF", "abcd", {0, 0, 0, 4}},
    {"NUL", std::string("a\0b", 3), "ab", {0, 0, 0, 1}},
};

// One mapper and one `row` serve all the cases, so this also shows that Map replaces what the row
// held and that no half-finished escape sequence leaks into the next line.
TEST(RowMapperTest, EachKindOfCharacterBecomesWhatThePageCanShow) {
  RowMapper mapper;
  std::string row;
  for (const MapCase& c : kMapCases) {
    SCOPED_TRACE(c.what);
    RowChanges changes;
    // npos means that the whole line was valid UTF-8. Otherwise Map returns the offset of the
    // first bad byte, which a test further down covers.
    EXPECT_EQ(mapper.Map(c.line, row, changes), std::string::npos);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(changes, c.changes);
    // The cast matters where char is signed: \x84 would otherwise be a negative number. int(byte)
    // makes a failure print a number instead of a raw control or a half character.
    for (char byte : row) EXPECT_TRUE(ShowsOnPage(static_cast<uint8_t>(byte))) << int(byte);
  }
}

// Each with a mapper of its own, as the language of Cyrillic carries over from line to line.
const MapCase kSpellingCases[] = {
    {"Russian as a reader here expects it",
     "Женщина ЖЕНЩИНА хорошо цирк час шум щи юла яма",
     "Zhenshchina ZHENSHCHINA khorosho tsirk chas shum shchi yula yama",
     {38, 0, 0, 0}},
    {"capitals at a word's start",
     "Хлеб Цирк Чай Шум Щука Юг Яма",
     "Khleb Tsirk Chay Shum Shchuka Yug Yama",
     {23, 0, 0, 0}},
    {"soft and hard signs left out, and no dot between t and s",
     "конь объект Ольга становятся",
     "kon obyekt Olga stanovyatsya",
     {25, 0, 0, 0}},
    // BGN writes ъ as ŭ, which code page 437 has without its breve; ь as ’.
    {"Bulgarian, told by its ъ", "Българска пословица", "Bulgarska poslovitsa", {18, 0, 0, 0}},
    {"Bulgarian щ and ь", "Щастие със шофьор", "Shtastie sus shof'or", {15, 0, 0, 0}},
    {"Greek in Latin letters, keeping the accents code page 437 has",
     "Καλημέρα κόσμε, ψυχή, ΧΑΟΣ",
     "Kalem\x82ra k\xA2sme, psych\x82, CHAOS",
     {21, 0, 0, 0}},
    {"Greek letters code page 437 has stay where the text is not Greek",
     "2πr, Σ, α",
     "2\xE3r, \xE4, \xE0",
     {}},
    {"Esperanto in the x-system, capitals as two capitals",
     "Eĥoŝanĝo ĉiuĵaŭde Ĉu Ĝi Ĥ Ĵ Ŝ Ŭ",
     "Ehxosxangxo cxiujxauxde CXu GXi HX JX SX UX",
     {12, 0, 0, 0}},
    {"Esperanto's capitals among capitals", "ĈU AŬ ŜĜ Aĉ ĈA", "CXU AUX SXGX Acx CXA", {6, 0, 0, 0}},
    {"Esperanto written as letter and mark", "c\u0302e s\u0302i", "cxe sxi", {2, 0, 0, 0}},
    {"Latin letters code page 437 lacks, as their base letters",
     "ł ő ș Ł Ő Ș œ ø đ ﬁ",
     "l o s L O S oe o d fi",
     {10, 0, 0, 0}},
    {"an accent code page 437 has stays", "ǘ ḗ", "\x81 \x82", {2, 0, 0, 0}},
    {"letters code page 437 has stay exactly",
     "åäöÅÄÖ éüñÑçÇ àèìòùâêîôû ëïÿáíóú ß æÆ",
     "\x86\x84\x94\x8F\x8E\x99 \x82\x81\xA4\xA5\x87\x80 \x85\x8A\x8D\x95\x97\x83\x88\x8C\x93\x96 "
     "\x89\x8B\x98\xA0\xA1\xA2\xA3 \xE1 \x91\x92",
     {}},
    {"other scripts are not guessed at",
     "かな עברית 한국어 العربية 中文",
     "?? ????? ??? ??????? ??",
     {19, 19, 0, 0}},
};

// The counts follow the source letters and not the row's: "Жук" is 3 though "Zhuk" has four
// letters, and a soft sign counts though it leaves nothing in the row. An added case needs its
// count taken from the left-hand text.
TEST(RowMapperTest, LettersOfOtherAlphabetsAreSpeltAsAReaderHereExpects) {
  for (const MapCase& c : kSpellingCases) {
    SCOPED_TRACE(c.what);
    RowMapper mapper;
    std::string row;
    RowChanges changes;
    EXPECT_EQ(mapper.Map(c.line, row, changes), std::string::npos);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(changes, c.changes);
  }
}

// The mapper settles on a language from letters that tell Russian and Bulgarian apart, and keeps
// it for the lines that follow. The same "еще" is therefore spelt in two ways here, depending only
// on what came before it.
TEST(RowMapperTest, CyrillicIsSpeltInTheLanguageItsLettersTell) {
  struct Line {
    const char* line;
    const char* row;
    // True while the spelling rests on a default or on an earlier story, false once a line of this
    // story has told the language.
    bool guessed;
  };
  // щ and е are Russian's shch and ye, Bulgarian's sht and e.
  const Line lines[] = {
      {"еще", "yeshche", true},     // nothing told yet: Russian
      {"Въпрос", "Vupros", false},  // ъ for a vowel is Bulgarian
      {"еще", "eshte", false},      // the story has told
      {"съесть", "syest", false},   // ъ before е, and the line says Russian
      {"еще", "yeshche", false},
  };
  // Shared on purpose: each line's result depends on the ones before it, so the lines cannot be
  // reordered or run alone.
  RowMapper mapper;
  std::string row;
  RowChanges changes;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.line);
    mapper.Map(line.line, row, changes);
    EXPECT_EQ(row, line.row);
    EXPECT_EQ(mapper.guessed_language(), line.guessed);
  }
  // A new story keeps the language told last until it tells its own.
  mapper.StartStory();
  // Russian was the last language told, by "съесть", so щ is shch again. It counts as a guess,
  // because StartStory has cleared what the story itself told.
  mapper.Map("ще", row, changes);
  EXPECT_EQ(row, "shche");
  EXPECT_TRUE(mapper.guessed_language());
  // ъ before a consonant tells Bulgarian, and the next story inherits it: "ще" becomes "shte"
  // where it was "shche" a moment ago.
  mapper.Map("съм", row, changes);
  mapper.StartStory();
  mapper.Map("ще", row, changes);
  EXPECT_EQ(row, "shte");
  EXPECT_TRUE(mapper.guessed_language());
  // ы is a letter of Russian that Bulgarian does not have, so this single letter ends the
  // guessing.
  mapper.Map("ы", row, changes);
  EXPECT_FALSE(mapper.guessed_language());
  EXPECT_TRUE(mapper.language_told());
}

// Case mapping in ICU follows the default locale unless told otherwise: Turkish pairs i with İ and
// ı with I, Greek drops accents in capitals, and Lithuanian keeps the dot of i under an accent. A
// story must come out the same whatever machine packs it, so the lines hold letters that such
// rules touch.
TEST(RowMapperTest, SpellingDoesNotDependOnTheLocale) {
  const std::string lines[] = {"ИСТИНА Истина истина", "ΙΣΤΟΡΙΑ Ιστορία ιστορία", "İıŁł ĈĉŜŝ Ǆǅǆ"};
  // The mapper is made inside the lambda, so anything it sets up when constructed is also done
  // under the locale being tried.
  auto spell = [&lines] {
    RowMapper mapper;
    std::string row;
    RowChanges changes;
    std::string rows;
    for (const std::string& line : lines) {
      mapper.Map(line, row, changes);
      rows += row + "\n";
    }
    return rows;
  };
  const std::string as_default = spell();
  // Copied into a std::string, so that the name outlives the changes of default below.
  const std::string before = uloc_getDefault();
  for (const char* locale : {"tr_TR", "el_GR", "ru_RU", "lt_LT"}) {
    SCOPED_TRACE(locale);
    // ICU functions do nothing when handed a status that already holds an error, so each call gets
    // a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    EXPECT_EQ(spell(), as_default);
  }
  UErrorCode status = U_ZERO_ERROR;
  // The default locale belongs to the whole process, so it is put back for the tests that run
  // later. The checks above are EXPECT and not ASSERT, so a failed one still reaches this line.
  uloc_setDefault(before.c_str(), &status);
}

// columns() is the width the source line had, which RowFitter takes beside the row to judge how
// the text was filled. Here щи takes 2 columns, the tab goes on to 8 and щ makes 9, while the row
// is 5 + 3 + 4 = 12 wide. The tab stop is thus worked out separately for each width, and the
// trailing blanks count in neither.
TEST(RowMapperTest, TheWidthBeforeTransliterationIsKept) {
  RowMapper mapper;
  std::string row;
  RowChanges changes;
  mapper.Map("щи\tщ  ", row, changes);
  EXPECT_EQ(row, "shchi   shch");
  EXPECT_EQ(mapper.columns(), 9u);
  // An empty line must give 0, not the width left from the line before.
  mapper.Map("", row, changes);
  EXPECT_EQ(mapper.columns(), 0u);
}

// The mark has to be judged by the source characters, since the row no longer tells them apart: "—
// em dash" is mapped to "-- em dash", the same shape as "-- Namn", yet only the first is an item.
// Numbers of one or two digits make a mark and a year of four does not.
TEST(RowMapperTest, AnItemOfAListStartsWithItsMarkAndABlank) {
  struct Case {
    const char* line;
    bool item;
  };
  const Case cases[] = {
      {"1. first", true},
      {"    2) second", true},
      {"\t12. twelfth", true},
      {"a) letter", true},
      {"б) letter", true},
      {"- dialogue", true},
      {"* star", true},
      {"• bullet", true},
      {"– en dash", true},
      {"— em dash", true},
      {"-\tafter a tab", true},
      {"1999. a year", false},
      {"1.5 a number", false},
      {"-- Namn", false},
      {"-word", false},
      {"ab) two letters", false},
      {"x - y", false},
      {"1.", false},
      {"", false},
      {"   ", false},
  };
  RowMapper mapper;
  // StartsItem answers for the line mapped last, so it has to be asked before the next call of
  // Map.
  const auto starts_item = [&mapper](std::string_view line) {
    std::string row;
    RowChanges changes;
    mapper.Map(line, row, changes);
    return mapper.StartsItem();
  };
  for (const Case& c : cases) EXPECT_EQ(starts_item(c.line), c.item) << c.line;
}

// The offset is that of the byte where the bad sequence begins, not where the trouble shows: in
// "ok \xE2\x80" the text runs out after byte 4, but the answer is 3.
TEST(RowMapperTest, TextThatIsNotUtf8IsFoundByItsOffset) {
  RowMapper mapper;
  std::string row;
  RowChanges changes;
  EXPECT_EQ(mapper.Map("r\xE4ksm\xF6rg\xE5s", row, changes), 1u);
  EXPECT_EQ(mapper.Map("ok \xE2\x80", row, changes), 3u);  // cut short
  EXPECT_EQ(mapper.Map("\xC0\xAF", row, changes), 0u);     // overlong
}

struct WrapCase {
  const char* what;
  std::string row;
  std::vector<std::string> rows;
};

// Defined before kWrapCases because that table copies it. Objects in one source file are
// initialised in the order they are defined, so below the table it would still be empty when read.
const std::string k80(80, 'x');

// In the second case the blank is in column 76 and "bcdefgh" would take columns 77 to 83, so the
// row breaks at that blank. An indentation is repeated on each continuation and takes from its
// room: 160 letters indented by 2 become 78 + 78 + 4. The blanks of the indentation are themselves
// no place to break, or a long indented word would leave a blank row before it.
const WrapCase kWrapCases[] = {
    {"fits", k80, {k80}},
    {"at the last blank",
     std::string(75, 'a') + " bcdefgh ij",
     {std::string(75, 'a'), "bcdefgh ij"}},
    {"blank just past column 80", k80 + " y", {k80, "y"}},
    {"blank in column 80", std::string(79, 'a') + " bc", {std::string(79, 'a'), "bc"}},
    {"runs of blanks at the wrap go",
     std::string(70, 'a') + "     " + std::string(10, 'b'),
     {std::string(70, 'a'), std::string(10, 'b')}},
    {"a word longer than a row is cut",
     std::string(170, 'w'),
     {std::string(80, 'w'), std::string(80, 'w'), std::string(10, 'w')}},
    {"indentation kept",
     "    " + std::string(70, 'a') + " " + std::string(20, 'b') + " c",
     {"    " + std::string(70, 'a'), "    " + std::string(20, 'b') + " c"}},
    {"indented long word cut to the indented width",
     "  " + std::string(160, 'w'),
     {"  " + std::string(78, 'w'), "  " + std::string(78, 'w'), "  wwww"}},
    {"indentation that leaves no room is not kept",
     std::string(70, ' ') + "ab " + k80,
     {std::string(70, ' ') + "ab", k80}},
    {"a row of exactly 80 columns with blanks in it",
     std::string(40, 'a') + " " + std::string(39, 'b'),
     {std::string(40, 'a') + " " + std::string(39, 'b')}},
    {"a word ending in column 80 stays on the full row",
     std::string(75, 'a') + " bbbb cc",
     {std::string(75, 'a') + " bbbb", "cc"}},
    {"blank in column 81 after only the indentation",
     "  " + std::string(78, 'x') + " y z",
     {"  " + std::string(78, 'x'), "  y z"}},
    {"an indented continuation ending at the edge",
     "    " + std::string(70, 'a') + " " + std::string(76, 'b'),
     {"    " + std::string(70, 'a'), "    " + std::string(76, 'b')}},
    {"an indented continuation full to the edge with more after it",
     "    " + std::string(70, 'a') + " " + std::string(71, 'b') + " cccc d",
     {"    " + std::string(70, 'a'), "    " + std::string(71, 'b') + " cccc", "    d"}},
};

// WrapRow adds to the rows it is given and returns whether it had to make more than one. The row
// "before" shows that earlier rows are left as they were.
TEST(WrapRowTest, WideRowsWrapAtBlanksAndKeepTheirIndentation) {
  for (const WrapCase& c : kWrapCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> rows{"before"};
    EXPECT_EQ(WrapRow(c.row, rows), c.rows.size() > 1);
    // Must stop the test on failure, since front() and begin() + 1 below are undefined on an empty
    // vector.
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows.front(), "before");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), c.rows);
    for (const std::string& row : rows) EXPECT_LE(row.size(), kPageColumns);
  }
}

// `count` copies of `word` with a blank between.
std::string Words(size_t count, std::string_view word) {
  // The first word is laid before the loop, so n words of four letters are 5n - 1 columns wide: 16
  // of them make 79, and a seventeenth would pass column 80.
  std::string text(word);
  for (size_t i = 1; i < count; ++i) (text += ' ') += word;
  return text;
}

// A wide row is either wrapped alone or refilled together with the rows after it. Which one
// depends on the width before transliteration: 78 or 84 columns look like prose filled to a
// margin, while 50 looks like verse and 94 like a line that was not broken to any page width.
TEST(RowFitterTest, OnlyProseThatTransliterationWidenedIsFilledAgain) {
  struct Given {
    std::string row;
    size_t columns;  // before transliteration
    bool item = false;
  };
  struct Case {
    const char* what;
    std::vector<Given> given;
    std::vector<std::string> rows;
    // In each of these cases this equals the number of given rows wider than the page. Rows that
    // only move because their paragraph is refilled are not counted.
    size_t wrapped;
  };
  const std::string a16 = Words(16, "aaaa");  // 79 columns
  const std::string wide = a16 + " bbbb";     // 84, from a row of 78
  const std::string c14 = Words(14, "cccc");  // 69
  const std::string c15 = Words(15, "cccc");  // 74
  // In the first case the 84 columns of `wide` leave "bbbb" over, and 5 + 69 + 6 columns then fill
  // the second row to exactly 80. In the second, "bbbb " and fifteen words make 79, so the
  // sixteenth needs a row of its own. A hyphen at the end of a word joins it to the next row
  // without a blank, but a hyphen standing alone keeps its blank.
  const Case cases[] = {
      {"a paragraph filled again, its last row full to the edge",
       {{wide, 78}, {c14, 69}, {"slut.", 5}},
       {a16, "bbbb " + c14 + " slut."},
       1},
      {"the last row of a paragraph takes what no longer fits",
       {{wide, 78}, {Words(16, "cccc"), 79}},
       {a16, "bbbb " + c15, "cccc"},
       1},
      {"a first row indented further than the rest",
       {{"  " + wide, 80}, {c15, 74}},
       {"  " + Words(15, "aaaa"), "aaaa bbbb " + Words(14, "cccc"), "cccc"},
       1},
      {"a word broken after its hyphen is put together",
       {{a16 + " kakaya-", 79}, {"to " + c14, 72}},
       {a16, "kakaya-to " + c14},
       1},
      {"a dash at a row's end is no hyphen", {{a16 + " -", 79}, {c14, 69}}, {a16, "- " + c14}, 1},
      {"rows that stay within the page keep their breaks",
       {{a16, 79}, {c14, 69}, {"slut.", 5}},
       {a16, c14, "slut."},
       0},
      {"short rows are verse, each wrapped alone",
       {{wide, 50}, {"kort", 4}},
       {a16, "bbbb", "kort"},
       1},
      {"a row indented further ends the paragraph",
       {{wide, 78}, {"                -- Namn", 23}},
       {a16, "bbbb", "                -- Namn"},
       1},
      {"a blank row ends the paragraph",
       {{wide, 78}, {"", 0}, {c14, 69}},
       {a16, "bbbb", "", c14},
       1},
      {"a text filled a little wider than the page is filled again",
       {{wide, 84}, {c14, 69}},
       {a16, "bbbb " + c14},
       1},
      {"a row far wider than the page wraps alone",
       {{Words(19, "aaaa"), 94}, {c14, 69}},
       {a16, Words(3, "aaaa"), c14},
       1},
      {"a row after a short one starts no paragraph",
       {{"kort", 4}, {wide, 78}, {"x", 1}},
       {"kort", a16, "bbbb x"},
       1},
      {"continuation rows indented unlike the second end it",
       {{"    " + wide, 80}, {"  " + c14, 71}, {"z", 1}},
       {"    " + Words(15, "aaaa"), "  aaaa bbbb " + Words(13, "cccc"), "  cccc", "z"},
       1},
      {"each item of a list is a paragraph of its own",
       {{"    1. " + wide, 84, true},
        {"    2. " + wide + "b", 85, true},
        {"    3. slut", 11, true}},
       {"    1. " + Words(14, "aaaa"), "       aaaa aaaa bbbb", "    2. " + Words(14, "aaaa"),
        "       aaaa aaaa bbbbb", "    3. slut"},
       2},
      {"rows indented to an item's text go on with it, keeping the hanging indent",
       {{"- " + wide, 78, true}, {"  " + Words(12, "cccc"), 61}, {"- " + c14, 71, true}},
       {"- " + Words(15, "aaaa"), "  aaaa bbbb " + Words(12, "cccc"), "- " + c14},
       1},
      {"a row indented elsewhere ends an item",
       {{"- " + wide, 78, true}, {"   " + c14, 72}},
       {"- " + Words(15, "aaaa"), "  aaaa bbbb", "   " + c14},
       1},
      {"an item wider than the page alone goes on under its text",
       {{" 1. " + Words(17, "aaaa") + " bbbb", 89, true}},
       {" 1. " + Words(15, "aaaa"), "    aaaa aaaa bbbb"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowFitter fitter;
    std::vector<std::string> rows;
    std::vector<size_t> lines;
    size_t line = 0;
    // Lines are numbered from 1, so 0 is free to mean that no row was too wide, which is also what
    // first_wrapped_line() must give then.
    size_t first_wide = 0;
    for (const Given& given : c.given) {
      ++line;
      if (first_wide == 0 && given.row.size() > kPageColumns) first_wide = line;
      // `rows` and `lines` grow together, with one line number for each row laid.
      fitter.Add(given.row, given.columns, given.item, line, rows, lines);
    }
    // Has to come before the comparison: a paragraph ends at a row that does not belong to it, and
    // after the last row given no such row comes.
    fitter.Finish(rows, lines);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(fitter.wrapped(), c.wrapped);
    EXPECT_EQ(fitter.first_wrapped_line(), first_wide);
    // Every row laid knows its line, and they come in the order given.
    ASSERT_EQ(lines.size(), rows.size());
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), line);
    }
    for (const std::string& row : rows) EXPECT_LE(row.size(), kPageColumns);
  }
}

// Counts the rows with text from `begin` up to but not including `end`. It needs begin <= end <=
// rows.size(), as the iterators are not checked.
size_t TextRows(const std::vector<std::string>& rows, size_t begin, size_t end) {
  return static_cast<size_t>(std::count_if(rows.begin() + static_cast<ptrdiff_t>(begin),
                                           rows.begin() + static_cast<ptrdiff_t>(end),
                                           [](const std::string& row) { return !row.empty(); }));
}

std::vector<std::string> Rows(size_t count, std::string_view row = "r") {
  return std::vector<std::string>(count, std::string(row));
}

// Each number in `ends` is the index just past a page's last row, which is also the count of rows
// up to there: 18 means that row 18, rows[17], is the last on its page. The last number is the
// story's height.
struct PageCase {
  const char* what;
  std::vector<std::string> rows;
  std::vector<size_t> ends;
};

void ExpectPageEnds(const std::vector<PageCase>& cases) {
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PageEnds(c.rows), c.ends);
  }
}

// A page holds 21 rows. A first page of 21 out of 22 would leave one row alone, so the break moves
// up to 18 and the last page gets four. For 44 rows the second break moves from 42 to 40 for the
// same reason.
TEST(PageEndsTest, TallStoriesBreakAtRowsPreferringABlankOneNearThePageEnd) {
  using Case = PageCase;
  std::vector<Case> cases = {
      {"one page", Rows(21), {21}},
      {"one row too many gives the last page four", Rows(22), {18, 22}},
      {"three pages", Rows(50), {21, 42, 50}},
      {"three pages, the last given four", Rows(44), {21, 40, 44}},
  };
  // The page ends after the blank row, not before it, so that the next page starts with text.
  Case blank{"a blank row near the end", Rows(30), {}};
  blank.rows[17] = "";  // row 18
  blank.ends = {18, 30};
  cases.push_back(blank);
  // Going up to row 14 would gain nothing, as the 26 rows after it are too many for one page and
  // would be cut anyway.
  Case far{"a blank row too far up, before a run taller than a page", Rows(40), {21, 40}};
  far.rows[13] = "";  // row 14
  cases.push_back(far);
  Case last{"the last blank one", Rows(30), {20, 30}};
  last.rows[16] = last.rows[19] = "";
  cases.push_back(last);
  // The note on row 21 begins in column 71 and needs a blank before it, so a row of 70 columns is
  // too wide there and one of 69 just fits.
  cases.push_back({"a row 21 that reaches the note waits for the next page",
                   Rows(30, std::string(70, 'x')),
                   {20, 30}});
  cases.push_back(
      {"a row 21 a blank short of the note stays", Rows(30, std::string(69, 'x')), {21, 30}});
  Case blank_row_21{"a blank row 21 shares the row with the note", Rows(30), {21, 30}};
  blank_row_21.rows[20] = "";
  cases.push_back(blank_row_21);
  Case run{"blank rows at the break end the page before", Rows(30), {20, 30}};
  run.rows[18] = run.rows[19] = "";
  cases.push_back(run);
  Case too_long{"a blank run past the page's end starts the next page, not cutting the run",
                Rows(30),
                {21, 30}};
  too_long.rows[19] = too_long.rows[20] = too_long.rows[21] = "";
  cases.push_back(too_long);
  Case next_blank{"a page after a full one does not start blank", Rows(30), {20, 30}};
  next_blank.rows[21] = "";
  cases.push_back(next_blank);
  // Counted from the end, the text is in rows 23, 21, 20 and 19, with row 22 blank. The page
  // before therefore gives up rows 19 to 21 and ends at 18.
  Case attribution{"an attribution alone gets rows from the page before", Rows(23), {18, 23}};
  attribution.rows[21] = "";
  attribution.rows[22] = "    -- N.N.";
  cases.push_back(attribution);
  Case paragraph{"the last page takes a whole paragraph when it is near", Rows(24), {15, 24}};
  paragraph.rows[14] = "";
  cases.push_back(paragraph);
  // Only row 1 has text on the first page. Giving the last page more rows of text would leave the
  // first one with nothing to show.
  Case spare{"a page before with no text to spare keeps it", Rows(23), {21, 23}};
  for (size_t r = 1; r < 21; ++r) spare.rows[r] = "";
  cases.push_back(spare);
  ExpectPageEnds(cases);
}

// `text` rows of `row`, then as many blank ones.
std::vector<std::string> Then(std::vector<std::string> rows, size_t text, size_t blank,
                              std::string_view row = "r") {
  // `rows` is taken by value, so calls can be nested to build a story piece by piece:
  // Then(Then({}, 5, 1), 18, 0) is 5 rows of text, a blank one and 18 more.
  rows.insert(rows.end(), text, std::string(row));
  rows.insert(rows.end(), blank, std::string());
  return rows;
}

// A run of rows with text is treated as one drawing. If a page can hold it, it moves to the next
// page whole, even when that ends the page before early: 5 rows and a blank one make a page of 6,
// and the 18 after them stay together. This goes before the rule of four rows on the last page, so
// a caption may stand alone.
TEST(PageEndsTest, DrawingsAreNeverCut) {
  using Case = PageCase;
  std::vector<Case> cases = {
      {"a drawing, blank rows and a caption: the break at a blank row stays",
       Then(Then({}, 11, 10, "  |||    |||"), 1, 0, " MULI"),
       {21, 22}},
      {"a run a page holds goes on the next page whole", Then(Then({}, 5, 1), 18, 0), {6, 24}},
      {"blank rows after a run that fills a page start the next one",
       Then(Then({}, 20, 3), 1, 0),
       {21, 24}},
  };
  // Ending at the blank row 21 would leave two rows for the last page. The blank row 11 is the
  // next place up that cuts no run, so the break goes there and not four rows from the end.
  cases.push_back({"the four-row rule moves a break at a blank row to another blank row",
                   Then(Then(Then({}, 10, 1), 9, 1), 2, 0, "    -- N.N."),
                   {11, 23}});
  cases.push_back({"but not into a run, though that run is taller than a page",
                   Then(Then({}, 41, 1), 1, 0, "    -- N.N."),
                   {21, 42, 43}});
  // Some row has to be parted from the next here, and the break comes just after the thin one,
  // which stays on the page before.
  Case thin{"a run taller than a page breaks where it draws the fewest columns",
            Then({}, 30, 0, "xxxxxxxxxx"),
            {18, 30}};
  thin.rows[17] = "x";  // row 18
  cases.push_back(thin);
  Case wide_thin{"the thinnest place is looked for only near the page's end",
                 Then({}, 30, 0, "xxxxxxxxxx"),
                 {21, 30}};
  wide_thin.rows[10] = "x";
  cases.push_back(wide_thin);
  ExpectPageEnds(cases);
}

// The height of the run of rows with text a page ending at `end` cuts, or 0.
size_t CutRun(const std::vector<std::string>& rows, size_t end) {
  // Either side of the break being blank means that nothing is cut, and the end of the story cuts
  // nothing. The test of `end` against 0 comes first, as end - 1 would otherwise wrap round.
  if (end == 0 || end >= rows.size() || rows[end - 1].empty() || rows[end].empty()) return 0;
  // Walks out from the break in both directions to the nearest blank rows. With 5 rows of text, a
  // blank one and 18 more, a page ending at 21 gives begin 6 and after 24, so a run of 18.
  size_t begin = end - 1;
  while (begin > 0 && !rows[begin - 1].empty()) --begin;
  size_t after = end;
  while (after < rows.size() && !rows[after].empty()) ++after;
  return after - begin;
}

// Whether a page of its own holds the run a page ending at `end` cuts.
bool CutsARunAPageHolds(const std::vector<std::string>& rows, size_t end) {
  const size_t height = CutRun(rows, end);
  if (height == 0) return false;
  size_t after = end;
  while (after < rows.size() && !rows[after].empty()) ++after;
  // A run of exactly 21 rows counts as held only when it ends the story. Before a blank row it may
  // be cut at row 20, since a full page would make the next one start blank, as a case above
  // expects.
  return height < kPageRows || (height == kPageRows && after == rows.size());
}

// Random stories of blank, short and wide rows keep the rules every break must keep.
TEST(PageEndsTest, EveryPageFitsAndNoneStartsBlank) {
  // The fixed seed makes a failing story come back on the next run with the same standard library.
  std::mt19937 random(5);
  // The blank row is listed twice to make it one in three, so that runs both shorter and taller
  // than a page turn up. 69 and 70 are the two sides of the limit set by the note.
  const std::vector<std::string> kinds = {
      "", "", "kort", std::string(69, 's'), std::string(70, 'w'), std::string(80, 'w')};
  std::uniform_int_distribution<size_t> kind(0, kinds.size() - 1);
  // 22 rows is the least that needs a second page.
  std::uniform_int_distribution<size_t> height(22, 130);
  for (int run = 0; run < 2000; ++run) {
    std::vector<std::string> rows(height(random));
    for (std::string& row : rows) row = kinds[kind(random)];
    rows.front() = rows.back() = "kort";  // trailing blank rows are gone before breaking
    SCOPED_TRACE(testing::PrintToString(rows));
    const std::vector<size_t> ends = PageEnds(rows);
    ASSERT_EQ(ends.back(), rows.size());
    size_t begin = 0;
    for (size_t page = 0; page < ends.size(); ++page) {
      const size_t end = ends[page];
      // These two stop the test, since the checks below index `rows` by the page ends and rely on
      // their rising.
      ASSERT_GT(end, begin);
      ASSERT_LE(end - begin, kPageRows);
      if (page + 1 < ends.size() && end - begin == kPageRows) {
        EXPECT_LE(rows[end - 1].size(), 69u) << "row 21 reaches the note";
      }
      if (page > 0 && rows[begin].empty()) {
        // Only after a page of one run of text from its top, which the blank rows after it
        // would not leave room for.
        const size_t before = page > 1 ? ends[page - 2] : 0;
        // Runs down the text at the top of that page. The blank start is allowed only if there was
        // such text and nothing but blank rows came between it and the break.
        size_t text_end = before;
        while (text_end < begin && !rows[text_end].empty()) ++text_end;
        EXPECT_TRUE(text_end > before && TextRows(rows, text_end, begin) == 0)
            << "page " << page + 1 << " starts blank";
      }
      if (page + 1 < ends.size()) {
        EXPECT_FALSE(CutsARunAPageHolds(rows, end)) << "page " << page + 1 << " cuts a run";
      }
      begin = end;
    }
    // The last page holds four rows of text unless the page before cannot spare them, or
    // they and the rows between would not fit one page.
    if (ends.size() > 1) {
      const size_t last = ends[ends.size() - 2];
      const size_t before = ends.size() > 2 ? ends[ends.size() - 3] : 0;
      // Stepped back before it is looked at, so it ends as the index of the fourth row of text
      // from the end, or 0 if the story has fewer. Blank rows between are passed over without
      // counting.
      size_t fourth = rows.size();  // where the fourth row of text from the end is
      for (size_t text = 0; text < 4 && fourth > 0;) {
        if (!rows[--fourth].empty()) ++text;
      }
      // A page that ends after a blank row is not made to end inside a run, and no run a
      // page holds is cut.
      if (fourth > before && rows.size() - fourth <= kPageRows &&
          !(rows[last - 1].empty() && CutRun(rows, fourth) > 0) &&
          !CutsARunAPageHolds(rows, fourth)) {
        // The last page may start at that fourth row or earlier. With the attribution case above,
        // fourth is 18, the page before starts at 0 and the 5 rows from there fit a page, so a
        // break at 21 would fail here. Where fourth is not past the start of the page before, that
        // page would be left without rows, and nothing is asked.
        EXPECT_LE(last, fourth) << "the last page holds less than four rows of text";
      }
    }
  }
}

TEST(LayPageTest, APageThatGoesOnIsMarkedWhereItShowsBlank) {
  std::string record;
  const std::vector<std::string> rows = {"ett", "", std::string(78, 'x')};
  // A record is 21 rows of 80 bytes without line ends. On a story's last page all that is not text
  // is filled with spaces: 3 + 157 + 78 + 1442 = 1680 bytes.
  LayPage(rows, false, record);
  EXPECT_EQ(record, "ett" + std::string(77 + 80, ' ') + std::string(78, 'x') +
                        std::string(2 + 18 * 80, ' '));
  EXPECT_FALSE(IsContinued(record));

  // The same rows now leave room for the note. Rows down to the last one given are still padded
  // with spaces, the blank one between them too, but the 17 below are NUL, as are the first 70
  // columns of row 21. The note, \xFF and a last NUL fill the remaining ten.
  LayPage(rows, true, record);
  EXPECT_EQ(record, "ett" + std::string(77 + 80, ' ') + std::string(78, 'x') + "  " +
                        std::string(17 * 80, '\0') + std::string(70, '\0') + "(forts.)\xFF" +
                        std::string(1, '\0'));
  EXPECT_TRUE(IsContinued(record));

  // A full page whose row 21 is as wide as it may be: 69 columns, a space, 8 for the note and the
  // two closing bytes make 80.
  LayPage(Rows(21, std::string(69, 'y')), true, record);
  EXPECT_EQ(record.substr(20 * 80), std::string(69, 'y') + " (forts.)\xFF" + std::string(1, '\0'));
  EXPECT_TRUE(IsContinued(record));
  StoryRecord stored;
  // std::copy does not check the target, so `bytes` has to be at least as long as the record
  // LayPage makes. The stored record must recognise the note from these bytes alone.
  std::copy(record.begin(), record.end(), stored.bytes.begin());
  EXPECT_TRUE(stored.showsGoesOnNote());
  for (size_t at = 0; at < record.size(); ++at) {
    // NUL and \xFF are part of how the note is marked and are passed over. The bytes that remain
    // must meet the same demand as those of a mapped row.
    if (record[at] == '\0' || record[at] == '\xFF') continue;
    EXPECT_TRUE(ShowsOnPage(static_cast<uint8_t>(record[at])));
  }
}

}  // namespace
}  // namespace fnissare
