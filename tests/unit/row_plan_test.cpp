// How a row is painted, step by step, without a byte stream: which cells are written, which
// blanks are erased in one go, and when nothing is sent at all.
#include "terminal/row_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fnissare {
namespace {

using Kind = RowStep::Kind;

// MakeAttribute takes the foreground first and the background second. The cases below treat (15,
// 1) and (3, 1) as the same background, so a blank looks alike in both.
constexpr Attribute kGreyOnBlack = MakeAttribute(7, 0);
constexpr Attribute kOnBlue = MakeAttribute(15, 1);

// A row from text, blanks after it, all in `attr`.
CellRow RowOf(const std::string& text, Attribute attr = kGreyOnBlack) {
  // Filling first gives the cells after the text the same attribute as the text, so they form a
  // blank tail on one background. Text longer than the row is cut off.
  CellRow row;
  row.fill(Cell{' ', attr});
  for (size_t i = 0; i < text.size() && i < row.size(); ++i) {
    // The cast keeps a byte such as 0xFF at 255 where plain char is signed.
    row[i] = Cell{static_cast<uint8_t>(text[i]), attr};
  }
  return row;
}

// Columns in a step count from 1, while cells in a CellRow are indexed from 0.
RowStep Glyphs(int col, int count) { return {Kind::kGlyphs, col, count}; }
RowStep EraseRun(int col, int count) { return {Kind::kEraseRun, col, count}; }
// The length of this step follows from the terminal's edge, so its count is 0 in every expected
// plan.
RowStep EraseToEnd(int col) { return {Kind::kEraseToEnd, col, 0}; }

// Makes a failed comparison readable: Glyphs(1, 4) followed by EraseToEnd(5) prints as "G1,4 E5,0
// ".
std::string Describe(const RowPlan& plan) {
  std::string text;
  for (const RowStep& step : plan) {
    text += step.kind == Kind::kGlyphs ? "G" : step.kind == Kind::kEraseRun ? "R" : "E";
    text += std::to_string(step.col) + "," + std::to_string(step.count) + " ";
  }
  return text;
}

TEST(RowPlanTest, RowPlans) {
  // Columns 1 to 4 hold "aaaa", 5 to 10 the blanks, 11 the "b", and the tail starts at 12.
  const std::string gap = "aaaa      b";  // six blanks between, then a blank tail
  RowTerminal plain;
  // Each variant starts as a copy of `plain` and departs from it in one respect, so a different
  // plan for the same row comes from that respect alone.
  RowTerminal no_ech = plain;
  no_ech.has_ech = false;
  RowTerminal no_bce = plain;
  no_bce.can_erase = false;
  RowTerminal wide = plain;
  // Only the screen is widened; the row still ends at column 80. An erase to the end would also
  // clear columns 81 to 100, so the tail from 12 is expected as a counted run of 80 - 12 + 1 = 69
  // cells.
  wide.term_cols = 100;
  RowTerminal narrow = plain;
  narrow.cols = narrow.term_cols = 60;
  CellRow known_gap = RowOf(gap);
  // A `shown` of nullopt means the screen's content is unknown, so even blanks must be sent. The
  // cases pin both thresholds from either side: five blanks inside a row are written and six
  // erased, while a tail of two changed cells is written and one of three erased.
  const struct {
    const char* name;
    CellRow row;
    KnownRow shown;
    RowTerminal terminal;
    RowPlan plan;
  } cases[] = {
      {"an unknown blank row is one erase", RowOf(""), std::nullopt, plain, {EraseToEnd(1)}},
      {"a row as shown sends nothing", RowOf("same"), RowOf("same"), plain, {}},
      {"a blank that only changed its foreground sends nothing",
       RowOf("", kOnBlue),
       RowOf("", MakeAttribute(3, 1)),
       plain,
       {}},
      {"one changed cell", RowOf("abcdefghiX"), RowOf("abcdefghij"), plain, {Glyphs(10, 1)}},
      {"neighbours go as one run", RowOf("abcdXY"), RowOf("abcdef"), plain, {Glyphs(5, 2)}},
      {"six blanks are erased, the tail to the end",
       RowOf(gap),
       std::nullopt,
       plain,
       {Glyphs(1, 4), EraseRun(5, 6), Glyphs(11, 1), EraseToEnd(12)}},
      {"without erasing a number of cells the run is written",
       RowOf(gap),
       std::nullopt,
       no_ech,
       {Glyphs(1, 11), EraseToEnd(12)}},
      {"five blanks are written",
       RowOf("aaaa     b"),
       std::nullopt,
       plain,
       {Glyphs(1, 10), EraseToEnd(11)}},
      {"without back colour erase nothing is erased",
       RowOf(gap),
       std::nullopt,
       no_bce,
       {Glyphs(1, 80)}},
      {"beyond the screen's edge the tail is a run, not to the end",
       RowOf(gap),
       std::nullopt,
       wide,
       {Glyphs(1, 4), EraseRun(5, 6), Glyphs(11, 1), EraseRun(12, 69)}},
      {"a narrow terminal erases to its own edge",
       RowOf(gap),
       std::nullopt,
       narrow,
       {Glyphs(1, 4), EraseRun(5, 6), Glyphs(11, 1), EraseToEnd(12)}},
      {"a tail of two changed cells is written",
       RowOf(std::string(78, 'x')),
       RowOf(std::string(80, 'x')),
       plain,
       {Glyphs(79, 2)}},
      {"a tail of three changed cells is erased",
       RowOf(std::string(77, 'x')),
       RowOf(std::string(80, 'x')),
       plain,
       {EraseToEnd(78)}},
      {"only changed cells of a known gap",
       RowOf("aaaa      c"),
       known_gap,
       plain,
       {Glyphs(11, 1)}},
      {"changed words and the changed blank between are one step",
       RowOf("ab cd"),
       RowOf("xy_zw"),
       plain,
       {Glyphs(1, 5)}},
      {"an unchanged blank between changed words parts them",
       RowOf("ab cd"),
       RowOf("xy zw"),
       plain,
       {Glyphs(1, 2), Glyphs(4, 2)}},
      {"a word up to the last column",
       RowOf(std::string(75, ' ') + "hello"),
       RowOf(""),
       plain,
       {Glyphs(76, 5)}},
  };
  // The renderer plans every row into one plan: what a row before left in it must not show.
  RowPlan reused{Glyphs(3, 9), EraseToEnd(40)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RowPlan plan = PlanRow(c.row, c.shown, c.terminal);
    EXPECT_EQ(plan, c.plan) << Describe(plan);
    // The plan is deliberately not cleared between cases. The second case expects no steps right
    // after the first has left EraseToEnd(1) here, so an overload that merely appended would fail
    // there.
    PlanRow(c.row, c.shown, c.terminal, reused);
    EXPECT_EQ(reused, c.plan) << Describe(reused);
  }
}

TEST(RowPlanTest, TheBlankTailIsOneBackground) {
  CellRow row = RowOf("text", kOnBlue);
  // The result is the 1-based column where the tail begins: "text" fills 1 to 4, so 5.
  EXPECT_EQ(BlankTailStart(row, kCols), 5);
  row[kCols - 1].attr = kGreyOnBlack;  // the last cell's background decides
  // The blanks before it are still on blue, so the tail shrinks to the last cell alone.
  EXPECT_EQ(BlankTailStart(row, kCols), kCols);
  row[kCols - 1].ch = 'z';
  EXPECT_EQ(BlankTailStart(row, kCols), kCols + 1) << "no blank tail";
  // Bytes 0 and 255 are blanks too.
  row = RowOf(std::string("ab\0\xFF", 4));
  // The explicit length 4 keeps the embedded 0 byte and the 0xFF in the string; they land in
  // columns 3 and 4 and join the tail.
  EXPECT_EQ(BlankTailStart(row, kCols), 3);
}

TEST(RowPlanTest, WhatNeedsPaint) {
  const CellRow row = RowOf("abc");
  // The result is the last column that needs paint, or nullopt when none does.
  EXPECT_EQ(LastToPaint(row, std::nullopt, kCols), kCols) << "an unknown row, all of it";
  EXPECT_EQ(LastToPaint(row, RowOf("abc"), kCols), std::nullopt);
  EXPECT_EQ(LastToPaint(row, RowOf("abd"), kCols), 3);
  // A run of blanks ends where a cell needs no paint, or changes background.
  CellRow shown = RowOf("abc");
  // Index 7 is column 8, which now needs paint. The run from column 4 must still not reach it,
  // because the unchanged cells between end the run first.
  shown[7] = Cell{'q', kGreyOnBlack};
  EXPECT_EQ(BlankRunEnd(row, shown, 4, kCols), 4) << "column 5 is as shown";
  EXPECT_EQ(BlankRunEnd(row, std::nullopt, 4, kCols), kCols);
  CellRow two_colours = RowOf("abc");
  two_colours[9].attr = kOnBlue;
  // Index 9 is column 10, so the run stops one column before the blue cell.
  EXPECT_EQ(BlankRunEnd(two_colours, std::nullopt, 4, kCols), 9);
  // A start that is no blank gives back the start itself, just as a run of one blank does, so the
  // result alone does not tell the two apart.
  EXPECT_EQ(BlankRunEnd(row, std::nullopt, 1, kCols), 1) << "no blank";
}

// A row's cells are looked at many at a time: a cell in any column is seen as it is, and of a
// blank only its background counts.
TEST(RowPlanTest, WhatNeedsPaintInEveryColumn) {
  const struct {
    const char* name;
    Cell now;
    Cell was;
    bool paints;
  } cases[] = {
      {"another glyph", {'a', kGreyOnBlack}, {'b', kGreyOnBlack}, true},
      {"a glyph in another colour", {'a', kGreyOnBlack}, {'a', kOnBlue}, true},
      {"a glyph that blinks", {'a', MakeAttribute(23, 0)}, {'a', kGreyOnBlack}, true},
      {"a glyph for a blank", {'a', kGreyOnBlack}, {' ', kGreyOnBlack}, true},
      {"a blank for a glyph", {' ', kGreyOnBlack}, {'a', kGreyOnBlack}, true},
      {"a blank on another background", {' ', kGreyOnBlack}, {' ', kOnBlue}, true},
      {"a blank in another foreground", {' ', kGreyOnBlack}, {' ', MakeAttribute(15, 0)}, false},
      {"a blank that blinks", {' ', MakeAttribute(23, 0)}, {' ', kGreyOnBlack}, false},
      {"bytes 0 and 255 for a blank", {0, kGreyOnBlack}, {255, MakeAttribute(4, 0)}, false},
      {"the same glyph", {'a', kOnBlue}, {'a', kOnBlue}, false},
  };
  for (const auto& c : cases) {
    for (int col = 1; col <= kCols; ++col) {
      SCOPED_TRACE(testing::Message() << c.name << " in column " << col);
      // Both rows are blank and alike except in the column under test, so the answer can only be
      // that column or nothing.
      CellRow row = RowOf("");
      CellRow shown = RowOf("");
      row[col - 1] = c.now;
      shown[col - 1] = c.was;
      EXPECT_EQ(LastToPaint(row, shown, kCols), c.paints ? std::optional<int>(col) : std::nullopt);
    }
  }
  for (int col = 1; col <= kCols; ++col) {
    SCOPED_TRACE(testing::Message() << "column " << col);
    CellRow row = RowOf("");
    row[col - 1].ch = 'x';
    EXPECT_EQ(BlankTailStart(row, kCols), col + 1) << "a glyph ends the tail";
    row[col - 1] = Cell{' ', kOnBlue};
    // In the last column the blue blank itself sets the tail's background, so the tail is that one
    // cell and starts at kCols. In any other column the grey last cell decides, and the tail
    // starts just after the blue one.
    EXPECT_EQ(BlankTailStart(row, kCols), col == kCols ? kCols : col + 1)
        << "so does a blank in another background";
  }
}

}  // namespace
}  // namespace fnissare
