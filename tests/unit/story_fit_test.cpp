#include "story_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare {

void PrintTo(const RowChanges& c, std::ostream* out) {
  *out << "{" << c.transliterated << ", " << c.unknown << ", " << c.overstrikes << ", "
       << c.controls << ", " << c.sequences << ", " << c.cp1252 << "}";
}

namespace {

struct MapCase {
  const char* what;
  std::string line;
  std::string row;  // code page 437
  RowChanges changes;
};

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
    {"Cyrillic spelt out", "Жук", "ZHuk", {3, 0, 0, 0}},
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
    {"a string without its end on the line takes only its introducer",
     "a\x1B]b",
     "ab",
     {0, 0, 0, 0, 1}},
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
     "a\u0081\u008D\u008F\u0090\u009Db",
     "ab",
     {0, 0, 0, 5}},
    {"bidirectional and zero-width marks", "a\u202Eb\u200Bc\u2066d\uFEFF", "abcd", {0, 0, 0, 4}},
    {"NUL", std::string("a\0b", 3), "ab", {0, 0, 0, 1}},
};

TEST(RowMapperTest, EachKindOfCharacterBecomesWhatThePageCanShow) {
  RowMapper mapper;
  std::string row;
  for (const MapCase& c : kMapCases) {
    SCOPED_TRACE(c.what);
    RowChanges changes;
    EXPECT_EQ(mapper.Map(c.line, row, changes), std::string::npos);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(changes, c.changes);
    for (char byte : row) EXPECT_TRUE(ShowsOnPage(static_cast<uint8_t>(byte))) << int(byte);
  }
}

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

const std::string k80(80, 'x');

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

TEST(WrapRowTest, WideRowsWrapAtBlanksAndKeepTheirIndentation) {
  for (const WrapCase& c : kWrapCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> rows{"before"};
    EXPECT_EQ(WrapRow(c.row, rows), c.rows.size() > 1);
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows.front(), "before");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), c.rows);
    for (const std::string& row : rows) EXPECT_LE(row.size(), kPageColumns);
  }
}

std::vector<std::string> Rows(size_t count, std::string_view row = "r") {
  return std::vector<std::string>(count, std::string(row));
}

TEST(PageEndsTest, TallStoriesBreakAtRowsPreferringABlankOneNearThePageEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<size_t> ends;
  };
  std::vector<Case> cases = {
      {"one page", Rows(21), {21}},
      {"one row too many gives the last page four", Rows(22), {18, 22}},
      {"three pages", Rows(50), {21, 42, 50}},
      {"three pages, the last given four", Rows(44), {21, 40, 44}},
  };
  Case blank{"a blank row near the end", Rows(30), {}};
  blank.rows[17] = "";  // row 18
  blank.ends = {18, 30};
  cases.push_back(blank);
  Case far{"a blank row too far up", Rows(30), {21, 30}};
  far.rows[13] = "";  // row 14
  cases.push_back(far);
  Case last{"the last blank one", Rows(30), {20, 30}};
  last.rows[16] = last.rows[19] = "";
  cases.push_back(last);
  Case wide{"a row 21 that reaches the note waits for the next page", Rows(30), {20, 30}};
  wide.rows[20] = std::string(70, 'x');
  cases.push_back(wide);
  Case room{"a row 21 a blank short of the note stays", Rows(30), {21, 30}};
  room.rows[20] = std::string(69, 'x');
  cases.push_back(room);
  Case blank_row_21{"a blank row 21 shares the row with the note", Rows(30), {21, 30}};
  blank_row_21.rows[20] = "";
  cases.push_back(blank_row_21);
  Case run{"blank rows at the break end the page before", Rows(30), {20, 30}};
  run.rows[18] = run.rows[19] = "";
  cases.push_back(run);
  Case too_long{"a blank run past the page's end moves the break up", Rows(30), {18, 30}};
  too_long.rows[19] = too_long.rows[20] = too_long.rows[21] = "";
  cases.push_back(too_long);
  Case next_blank{"a page after a full one does not start blank", Rows(30), {20, 30}};
  next_blank.rows[21] = "";
  cases.push_back(next_blank);
  Case attribution{"an attribution alone gets rows from the page before", Rows(23), {18, 23}};
  attribution.rows[21] = "";
  attribution.rows[22] = "    -- N.N.";
  cases.push_back(attribution);
  Case paragraph{"the last page takes a whole paragraph when it is near", Rows(24), {15, 24}};
  paragraph.rows[14] = "";
  cases.push_back(paragraph);
  Case spare{"a page before with no text to spare keeps it", Rows(23), {21, 23}};
  for (size_t r = 1; r < 21; ++r) spare.rows[r] = "";
  cases.push_back(spare);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PageEnds(c.rows), c.ends);
  }
}

// Random stories of blank, short and wide rows keep the rules every break must keep.
TEST(PageEndsTest, EveryPageFitsAndNoneStartsBlank) {
  std::mt19937 random(5);
  const std::vector<std::string> kinds = {
      "", "", "kort", std::string(69, 's'), std::string(70, 'w'), std::string(80, 'w')};
  std::uniform_int_distribution<size_t> kind(0, kinds.size() - 1);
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
      ASSERT_GT(end, begin);
      ASSERT_LE(end - begin, kPageRows);
      if (page + 1 < ends.size() && end - begin == kPageRows) {
        EXPECT_LE(rows[end - 1].size(), 69u) << "row 21 reaches the note";
      }
      if (page > 0) {
        EXPECT_NE(rows[begin], "") << "page " << page + 1 << " starts blank";
      }
      begin = end;
    }
    // The last page holds four rows of text unless the page before cannot spare them, or
    // they and the rows between would not fit one page.
    if (ends.size() > 1) {
      const size_t last = ends[ends.size() - 2];
      const size_t before = ends.size() > 2 ? ends[ends.size() - 3] : 0;
      size_t fourth = rows.size();  // where the fourth row of text from the end is
      for (size_t text = 0; text < 4 && fourth > 0;) {
        if (!rows[--fourth].empty()) ++text;
      }
      if (fourth > before && rows.size() - fourth <= kPageRows) {
        EXPECT_LE(last, fourth) << "the last page holds less than four rows of text";
      }
    }
  }
}

TEST(LayPageTest, APageThatGoesOnIsMarkedWhereItShowsBlank) {
  std::string record;
  const std::vector<std::string> rows = {"ett", "", std::string(78, 'x')};
  LayPage(rows, false, record);
  EXPECT_EQ(record, "ett" + std::string(77 + 80, ' ') + std::string(78, 'x') +
                        std::string(2 + 18 * 80, ' '));
  EXPECT_FALSE(IsContinued(record));

  LayPage(rows, true, record);
  EXPECT_EQ(record, "ett" + std::string(77 + 80, ' ') + std::string(78, 'x') + "  " +
                        std::string(17 * 80, '\0') + std::string(70, '\0') + "(forts.)\xFF" +
                        std::string(1, '\0'));
  EXPECT_TRUE(IsContinued(record));

  LayPage(Rows(21, std::string(69, 'y')), true, record);
  EXPECT_EQ(record.substr(20 * 80), std::string(69, 'y') + " (forts.)\xFF" + std::string(1, '\0'));
  EXPECT_TRUE(IsContinued(record));
  StoryRecord stored;
  std::copy(record.begin(), record.end(), stored.bytes.begin());
  EXPECT_TRUE(stored.showsGoesOnNote());
  for (size_t at = 0; at < record.size(); ++at) {
    if (record[at] == '\0' || record[at] == '\xFF') continue;
    EXPECT_TRUE(ShowsOnPage(static_cast<uint8_t>(record[at])));
  }
}

}  // namespace
}  // namespace fnissare
