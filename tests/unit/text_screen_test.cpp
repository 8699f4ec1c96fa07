#include "runtime/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/program_end.h"

namespace fnissare {
namespace {

// Everything an observer hears, in order: each printed byte as g and the byte (t for printed
// text, which a stream passes on as it is), a bell as b.
class HeardLog : public ScreenObserver {
 public:
  explicit HeardLog(bool reads_cells = true) : reads_cells_(reads_cells) {}
  void OnCleared() override { log += 'C'; }
  void OnScrolled(int bottom) override { log += 's', log += static_cast<char>(bottom); }
  void OnBell() override { log += 'b', ++bells; }
  void OnPrinted(std::string_view bytes) override {
    for (const char b : bytes) log += 'g', log += b;
  }
  void OnPrintedText(std::string_view bytes) override {
    for (const char b : bytes) log += 't', log += b;
  }
  void OnControl(uint8_t byte) override { log += 'c', log += static_cast<char>(byte); }
  void OnLineBreak() override { log += 'L'; }
  void OnEntered(std::string_view line) override { log += 'E', log += line; }
  bool ReadsCells() const override { return reads_cells_; }
  std::string log;
  int bells = 0;

 private:
  bool reads_cells_;
};

const std::string kA80(80, 'a');
const std::string kB240(240, 'b');

// A row's bytes with the trailing blanks cut.
std::string Trim(const TextScreen& s, int row) {
  std::string text = s.RowBytes(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool SameCells(const TextScreen& a, const TextScreen& b) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (!(a.At(r, c) == b.At(r, c))) return false;
    }
  }
  return true;
}

// Every row 1-25 starts with its own letter, so a scroll shows in the rows.
void MarkRows(TextScreen& s) {
  for (int r = 1; r <= kRows; ++r) {
    s.MoveCursor(r, 1);
    s.PutChar(static_cast<uint8_t>('A' + r - 1));
  }
}

struct PrintCase {
  const char* name;
  std::function<void(TextScreen&)> act;
  int row;
  int col;
  uint64_t scrolls;
  std::vector<std::pair<int, std::string>> rows;  // trimmed row texts expected afterwards
};

TEST(TextScreenTest, PrintRules) {
  const PrintCase cases[] = {
      {"80 bytes with newline: next row, no blank row between",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80, true);
         s.PrintText("x", false);
       },
       4,
       2,
       0,
       {{3, kA80}, {4, "x"}}},
      {"80 bytes without newline leave the wrap pending in column 81",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80, false);
       },
       3,
       81,
       0,
       {{3, kA80}, {4, ""}}},
      {"after a full row a non-empty text starts on the next row",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80, false);
         s.PrintText("xy", false);
       },
       4,
       3,
       0,
       {{3, kA80}, {4, "xy"}}},
      {"empty text with newline after a full row: one row down, not two",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80, false);
         s.PrintText("", true);
       },
       4,
       1,
       0,
       {{3, kA80}, {4, ""}}},
      {"empty text with newline from column 1 makes an empty row",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText("", true);
         s.PrintText("x", false);
       },
       4,
       2,
       0,
       {{3, ""}, {4, "x"}}},
      {"full row on row 24 without newline does not scroll",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(24, 1);
         s.PrintText(kA80, false);
       },
       24,
       81,
       0,
       {{1, "A"}, {23, "W"}, {24, kA80}, {25, "Y"}}},
      {"full row on row 24: the next byte scrolls once",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(24, 1);
         s.PrintText(kA80, false);
         s.PutChar('z');
       },
       24,
       2,
       1,
       {{1, "B"}, {22, "W"}, {23, kA80}, {24, "z"}, {25, "Y"}}},
      {"full row on row 24: the next line advance scrolls once",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(24, 1);
         s.PrintText(kA80, false);
         s.NewLine();
       },
       24,
       1,
       1,
       {{1, "B"}, {23, kA80}, {24, ""}, {25, "Y"}}},
      {"full row on row 24 with newline scrolls once",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(24, 1);
         s.PrintText(kA80, true);
       },
       24,
       1,
       1,
       {{1, "B"}, {23, kA80}, {24, ""}, {25, "Y"}}},
      {"240 bytes from column 1 fill three rows, cursor in column 81",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kB240, false);
       },
       5,
       81,
       0,
       {{2, ""}, {3, kB240.substr(0, 80)}, {5, kB240.substr(0, 80)}, {6, ""}}},
      {"seven 240-byte lines from row 3 end on row 24 column 1, no scroll",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(3, 1);
         for (int i = 0; i < 6; ++i)
           s.PrintText(std::string(240, static_cast<char>('0' + i)), false);
         s.PrintText(std::string(240, '6'), true);
       },
       24,
       1,
       0,
       {{1, "A"},
        {2, "B"},
        {3, std::string(80, '0')},
        {8, std::string(80, '1')},
        {23, std::string(80, '6')},
        {24, "X"}}},
      {"81 bytes from column 1 are not moved: they wrap to column 2",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80 + "b", false);
       },
       4,
       2,
       0,
       {{2, ""}, {3, kA80}, {4, "b"}}},
      {"a text that fills the rest of its row exactly stays on it",
       [](TextScreen& s) {
         s.MoveCursor(3, 75);
         s.PrintText("123456", false);
       },
       3,
       81,
       0,
       {{3, std::string(74, ' ') + "123456"}, {4, ""}}},
      {"one byte more than the room left starts on the next row",
       [](TextScreen& s) {
         s.MoveCursor(3, 75);
         s.PrintText("1234567", false);
       },
       4,
       8,
       0,
       {{3, ""}, {4, "1234567"}}},
      {"the fit rule counts control bytes",
       [](TextScreen& s) {
         s.MoveCursor(3, 79);
         s.PrintText("x\a\a", false);
       },
       4,
       2,
       0,
       {{3, ""}, {4, "x"}}},
      {"an empty text always fits, even in column 81",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80, false);
         s.PrintText("", false);
       },
       3,
       81,
       0,
       {{3, kA80}, {4, ""}}},
      {"the fit rule on row 24 scrolls",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(24, 70);
         s.PrintText(std::string(20, 'q'), false);
       },
       24,
       21,
       1,
       {{1, "B"}, {23, "X"}, {24, std::string(20, 'q')}, {25, "Y"}}},
      {"PutText has no fit rule: it wraps at column 80",
       [](TextScreen& s) {
         s.MoveCursor(3, 75);
         s.PutText("abcdefghij");
       },
       4,
       5,
       0,
       {{3, std::string(74, ' ') + "abcdef"}, {4, "ghij"}}},
      {"a line advance on rows 1-23 never scrolls",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(23, 5);
         s.NewLine();
       },
       24,
       1,
       0,
       {{1, "A"}, {23, "W"}, {24, "X"}}},
      {"row 25: output that wraps scrolls rows 1-24, row 25 stays, and goes on on row 24",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(25, 1);
         s.PrintText(std::string(80, 'r') + "stu", false);
       },
       24,
       4,
       1,
       {{1, "B"}, {23, "X"}, {24, "stu"}, {25, std::string(80, 'r')}}},
      {"row 25: a text with newline scrolls rows 1-24 and the cursor lands on row 24",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(25, 3);
         s.PrintText("hi", true);
       },
       24,
       1,
       1,
       {{1, "B"}, {23, "X"}, {24, ""}, {25, "Y hi"}}},
      {"row 25: the fit rule's advance also lands on row 24",
       [](TextScreen& s) {
         MarkRows(s);
         s.MoveCursor(25, 78);
         s.PrintText("long", false);
       },
       24,
       5,
       1,
       {{23, "X"}, {24, "long"}, {25, "Y"}}},
      {"SetColors between items keeps a pending wrap",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80, false);
         s.SetColors(2, std::nullopt);
         s.PrintText("", true);
       },
       4,
       1,
       0,
       {{3, kA80}, {4, ""}}},
      {"MoveCursor drops a pending wrap",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintText(kA80, false);
         s.MoveCursor(3, 80);
         s.PutChar('z');
       },
       3,
       81,
       0,
       {{3, std::string(79, 'a') + "z"}, {4, ""}}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    c.act(s);
    EXPECT_EQ(s.row(), c.row);
    EXPECT_EQ(s.col(), c.col);
    EXPECT_EQ(s.scroll_count(), c.scrolls);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(Trim(s, row), text) << "row " << row;
  }
}

TEST(TextScreenTest, FullHeaderGivesTheSameScreenWithOrWithoutItsNewline) {
  TextScreen with;
  TextScreen without;
  for (TextScreen* s : {&with, &without}) s->ClearScreen();
  with.PrintText(kA80, true);
  without.PrintText(kA80, false);
  for (TextScreen* s : {&with, &without}) s->PrintText(std::string(80, '-'), true);
  EXPECT_TRUE(SameCells(with, without));
  EXPECT_EQ(with.row(), 3);
  EXPECT_EQ(without.row(), 3);
  EXPECT_EQ(with.col(), 1);
  EXPECT_EQ(without.col(), 1);
}

TEST(TextScreenTest, TabToTargets) {
  struct Case {
    int start_col;
    int target;
    int row;  // start row is 5
    int col;
    int blanks;  // blanks written (cells that changed from '#')
  };
  const Case cases[] = {
      {13, 65, 5, 65, 52},  // the box sides
      {65, 65, 5, 65, 0},  {70, 65, 6, 65, 64}, {1, 0, 5, 1, 0},      {1, 1, 5, 1, 0},
      {1, 81, 5, 1, 0},    {5, 0, 6, 1, 0},     {5, 1, 6, 1, 0},      {5, 81, 6, 1, 0},
      {5, -7, 6, 1, 0},    {5, 100, 5, 20, 15}, {30, 100, 6, 20, 19}, {5, 160, 5, 80, 75},
      {5, 161, 6, 1, 0},   {81, 80, 6, 80, 79},  // wrap pending counts as past every target
      {81, 1, 6, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TabTo " << c.target << " from column " << c.start_col);
    TextScreen s;
    // Fill rows 5 and 6 with '#' in 7 on 0, then tab in 14 on 1.
    for (int r = 5; r <= 6; ++r) {
      s.MoveCursor(r, 1);
      s.PutText(std::string(80, '#'));
    }
    s.SetColors(14, 1);
    s.SetPosition(5, c.start_col);
    s.TabTo(c.target);
    EXPECT_EQ(s.row(), c.row);
    EXPECT_EQ(s.col(), c.col);
    int blanks = 0;
    for (int r = 5; r <= 6; ++r) {
      for (int col = 1; col <= kCols; ++col) {
        const Cell& cell = s.At(r, col);
        if (cell.ch == '#') continue;
        ++blanks;
        EXPECT_EQ(cell.ch, ' ');
        EXPECT_EQ(cell.attr, MakeAttribute(14, 1)) << r << "," << col;
      }
    }
    EXPECT_EQ(blanks, c.blanks);
  }
}

TEST(TextScreenTest, ControlBytesMoveTheCursorAndWriteNothing) {
  struct Case {
    uint8_t byte;
    int row, col;          // before
    int new_row, new_col;  // after
  };
  const Case cases[] = {
      {7, 5, 10, 5, 10},    {11, 5, 10, 1, 1},    {11, 25, 81, 1, 1},   {28, 5, 10, 5, 11},
      {28, 5, 79, 5, 80},   {28, 1, 80, 2, 1},    {28, 5, 80, 6, 1},    {28, 5, 81, 6, 1},
      {28, 23, 80, 24, 1},  {28, 23, 81, 24, 1},  {28, 24, 80, 24, 80}, {28, 24, 81, 24, 81},
      {28, 25, 80, 25, 80}, {28, 25, 81, 25, 81}, {28, 25, 5, 25, 6},   {29, 5, 10, 5, 9},
      {29, 5, 81, 5, 80},   {29, 2, 1, 1, 80},    {29, 5, 1, 4, 80},    {29, 24, 1, 23, 80},
      {29, 1, 1, 1, 1},     {29, 25, 1, 25, 1},   {29, 25, 5, 25, 4},   {30, 5, 10, 4, 10},
      {30, 2, 3, 1, 3},     {30, 24, 3, 23, 3},   {30, 1, 3, 1, 3},     {30, 25, 3, 25, 3},
      {30, 5, 81, 4, 81},   {31, 5, 10, 6, 10},   {31, 1, 3, 2, 3},     {31, 23, 3, 24, 3},
      {31, 24, 3, 24, 3},   {31, 25, 3, 25, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int{c.byte} << " at " << c.row << "," << c.col);
    TextScreen s;
    MarkRows(s);
    s.SetColors(3, 2);
    const TextScreen before = s;
    HeardLog heard;
    s.Observe(heard);
    s.SetPosition(c.row, c.col);
    s.PutChar(c.byte);
    EXPECT_EQ(s.row(), c.new_row);
    EXPECT_EQ(s.col(), c.new_col);
    EXPECT_TRUE(SameCells(s, before));
    EXPECT_EQ(s.scroll_count(), 0u);
    EXPECT_EQ(heard.bells, c.byte == 7 ? 1 : 0);
  }
}

TEST(TextScreenTest, LineBreakBytes) {
  struct Case {
    uint8_t byte;
    int row, col;
    int new_row;
    uint64_t scrolls;
  };
  const Case cases[] = {
      {10, 5, 10, 6, 0},   {13, 5, 10, 6, 0},   {10, 5, 81, 6, 0},   {13, 23, 1, 24, 0},
      {10, 24, 10, 24, 1}, {13, 24, 81, 24, 1}, {10, 25, 10, 24, 1}, {13, 25, 1, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int{c.byte} << " at " << c.row << "," << c.col);
    TextScreen s;
    MarkRows(s);
    s.SetPosition(c.row, c.col);
    s.PutChar(c.byte);
    EXPECT_EQ(s.row(), c.new_row);
    EXPECT_EQ(s.col(), 1);
    EXPECT_EQ(s.scroll_count(), c.scrolls);
    EXPECT_EQ(Trim(s, 1), c.scrolls ? "B" : "A");
    EXPECT_EQ(Trim(s, 25), "Y");
  }
  // A story line breaking mid-text: the rest goes on at column 1 of the next row.
  TextScreen s;
  s.MoveCursor(3, 1);
  s.PrintText("one\rtwo\nthree", true);
  EXPECT_EQ(Trim(s, 3), "one");
  EXPECT_EQ(Trim(s, 4), "two");
  EXPECT_EQ(Trim(s, 5), "three");
  EXPECT_EQ(s.row(), 6);
  // NewLine is PutChar 13.
  TextScreen a;
  TextScreen b;
  a.SetPosition(24, 40);
  b.SetPosition(24, 40);
  a.NewLine();
  b.PutChar(13);
  EXPECT_TRUE(SameCells(a, b));
  EXPECT_EQ(a.row(), b.row());
  EXPECT_EQ(a.col(), b.col());
}

TEST(TextScreenTest, TabByteWritesBlanksToTheNextStop) {
  struct Case {
    int row, col;
    int new_row, new_col;
    int blanks;
  };
  const Case cases[] = {
      {5, 1, 5, 9, 8},   {5, 2, 5, 9, 7},   {5, 8, 5, 9, 1},  {5, 9, 5, 17, 8},
      {5, 74, 5, 81, 7}, {5, 80, 5, 81, 1}, {5, 81, 6, 9, 8}, {24, 81, 24, 9, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tab at " << c.row << "," << c.col);
    TextScreen s;
    for (int r = 4; r <= 6; ++r) {
      s.MoveCursor(r, 1);
      s.PutText(std::string(80, '#'));
    }
    s.MoveCursor(24, 1);
    s.PutText(std::string(80, '#'));
    s.SetColors(12, 6);
    s.SetPosition(c.row, c.col);
    s.PutChar(9);
    EXPECT_EQ(s.row(), c.new_row);
    EXPECT_EQ(s.col(), c.new_col);
    int blanks = 0;
    for (int r = 1; r <= kRows; ++r) {
      for (int col = 1; col <= kCols; ++col) {
        if (s.At(r, col).attr != MakeAttribute(12, 6)) continue;
        EXPECT_EQ(s.At(r, col).ch, ' ');
        ++blanks;
      }
    }
    // A scroll blanks row 24 in the current colours: those are not the tab's.
    EXPECT_EQ(blanks - (s.scroll_count() ? 80 - c.blanks : 0), c.blanks);
  }
}

TEST(TextScreenTest, FormFeedBlanksThePrintWindowOnly) {
  TextScreen s;
  MarkRows(s);
  s.SetColors(10, 5);
  s.SetPosition(12, 40);
  s.PutChar(12);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
  for (int r = 1; r <= kWindowRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      ASSERT_EQ(s.At(r, c), (Cell{' ', MakeAttribute(10, 5)})) << r << "," << c;
    }
  }
  EXPECT_EQ(Trim(s, 25), "Y");
  EXPECT_EQ(s.At(25, 2).attr, MakeAttribute(7, 0));
  // The page goes on from row 1.
  s.PrintText("next", false);
  EXPECT_EQ(Trim(s, 1), "next");
}

TEST(TextScreenTest, GlyphBytesAreWrittenAsThemselves) {
  std::vector<int> glyphs = {0, 1, 2, 3, 4, 5, 6, 8, 127};
  for (int b = 14; b <= 27; ++b) glyphs.push_back(b);
  for (int b = 32; b <= 255; ++b) glyphs.push_back(b);
  for (int b : glyphs) {
    SCOPED_TRACE(b);
    TextScreen s;
    HeardLog heard;
    s.Observe(heard);
    s.SetColors(9, 2);
    s.MoveCursor(5, 10);
    s.PutChar(static_cast<uint8_t>(b));
    EXPECT_EQ(s.At(5, 10), (Cell{static_cast<uint8_t>(b), MakeAttribute(9, 2)}));
    EXPECT_EQ(s.row(), 5);
    EXPECT_EQ(s.col(), 11);
    // A control byte's glyph is no text a stream may carry as it is.
    EXPECT_EQ(heard.log, std::string(b < 32 || b == 127 ? "g" : "t") + static_cast<char>(b));
  }
  // In a printed text too, and they wrap like any glyph.
  TextScreen s;
  s.MoveCursor(3, 79);
  s.PutText("\x1b\x01\x7f");
  EXPECT_EQ(s.At(3, 79).ch, 0x1B);
  EXPECT_EQ(s.At(3, 80).ch, 0x01);
  EXPECT_EQ(s.At(4, 1).ch, 0x7F);
}

// PutText takes runs of plain glyphs at once: cells, print position, scrolls, bells and what
// the observers hear are those of PutChar byte by byte.
TEST(TextScreenTest, PutTextIsPutCharByteByByte) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const struct {
    const char* name;
    int row;
    int col;
    std::string text;
    int bells;
  } cases[] = {
      {"every byte", 1, 1, every_byte, 1},
      {"every byte at the bottom", 24, 70, every_byte + every_byte, 2},
      {"a long run wraps and scrolls", 23, 41, std::string(400, 'q'), 0},
      {"a run from row 25", 25, 79, std::string(170, 'r'), 0},
      {"a run ending on the last column", 3, 1, kA80 + "\r" + kA80, 0},
      {"controls between runs", 12, 75,
       "ab\tcd\x07"
       "ef\x1cgh\x1dij\x1e\x1fkl\x0bmn\x0cop\nq",
       1},
      {"a run from a pending wrap", 7, kWrapPending, kB240, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen runs;
    TextScreen bytes;
    HeardLog runs_heard;
    HeardLog bytes_heard;
    for (TextScreen* s : {&runs, &bytes}) {
      s->SetColors(14, 2);
      MarkRows(*s);
      s->SetPosition(c.row, c.col);
    }
    runs.Observe(runs_heard);
    bytes.Observe(bytes_heard);
    runs.PutText(c.text);
    for (char b : c.text) bytes.PutChar(static_cast<uint8_t>(b));
    EXPECT_TRUE(SameCells(runs, bytes));
    EXPECT_EQ(runs.row(), bytes.row());
    EXPECT_EQ(runs.col(), bytes.col());
    EXPECT_EQ(runs.scroll_count(), bytes.scroll_count());
    EXPECT_EQ(runs_heard.bells, c.bells);
    EXPECT_EQ(runs_heard.log, bytes_heard.log);
  }
}

// A byte stream reads no cells, and a screen that only such observers watch keeps none; they
// hear every change all the same, and the print position moves as ever. One observer that
// reads cells among them, and the cells are kept.
TEST(TextScreenTest, ObserversThatReadNoCellsHearEveryChange) {
  const auto script = [](TextScreen& s) {
    s.SetColors(14, 2);
    MarkRows(s);
    s.ToggleKeyLabels();
    s.ClearScreen();
    s.MoveCursor(3, 41);
    s.PrintText(kB240, false);
    s.SetPosition(5, kWrapPending);
    s.PutText("wrapped");
    s.MoveCursor(23, 41);
    s.PrintText(kB240 + "	xy", true);
    s.TabTo(30);
    s.SetPosition(25, 70);
    s.PutText(std::string(30, 'r'));
    s.PutText("report", PrintWay::kReport);
    s.NewLine(PrintWay::kReport);
    s.PutText("echo", PrintWay::kEcho);
    s.Entered("line");
  };
  TextScreen kept;
  HeardLog kept_heard;
  kept.Observe(kept_heard);
  script(kept);
  TextScreen unkept;
  HeardLog unkept_heard(false);
  unkept.Observe(unkept_heard);
  script(unkept);
  EXPECT_EQ(unkept_heard.log, kept_heard.log);
  EXPECT_EQ(unkept.row(), kept.row());
  EXPECT_EQ(unkept.col(), kept.col());
  EXPECT_EQ(unkept.scroll_count(), kept.scroll_count());
  EXPECT_EQ(unkept.clear_count(), kept.clear_count());

  TextScreen alone;
  script(alone);
  TextScreen mixed;
  HeardLog stream(false);
  HeardLog reader;
  mixed.Observe(stream);
  mixed.Observe(reader);
  script(mixed);
  EXPECT_TRUE(SameCells(kept, alone));
  EXPECT_TRUE(SameCells(mixed, alone));
}

TEST(TextScreenTest, BellRingsOncePerByte) {
  TextScreen s;
  HeardLog heard;
  s.Observe(heard);
  s.MoveCursor(4, 4);
  s.PrintText("\a\a\a", false);
  EXPECT_EQ(heard.bells, 3);
  EXPECT_EQ(heard.log, "bbb");
  EXPECT_EQ(s.col(), 4);
}

TEST(TextScreenTest, ClearScreenBlanksAll25RowsAndHomesTheCursor) {
  TextScreen s;
  MarkRows(s);
  s.SetColors(14, 4);
  s.ClearScreen();
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      ASSERT_EQ(s.At(r, c), (Cell{' ', MakeAttribute(14, 4)})) << r << "," << c;
    }
  }
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

// A clear finds its cells blank already after a clear in the same colours, and need not write
// them; anything between that writes a cell, or changes what a clear leaves, and it must.
// Observers hear every clear all the same.
TEST(TextScreenTest, ClearAfterClearLeavesWhatAFirstClearWould) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> between;
  };
  const Case cases[] = {
      {"nothing", [](TextScreen&) {}},
      {"same colours again", [](TextScreen& s) { s.SetColors(14, 2); }},
      {"another foreground", [](TextScreen& s) { s.SetColors(15, 2); }},
      {"another background", [](TextScreen& s) { s.SetColors(14, 3); }},
      {"blinking", [](TextScreen& s) { s.SetColors(30, 2); }},
      {"key labels", [](TextScreen& s) { s.ToggleKeyLabels(); }},
      {"text", [](TextScreen& s) { s.PutText("x"); }},
      {"a tab", [](TextScreen& s) { s.PutText("\tx"); }},
      {"a report", [](TextScreen& s) { s.PutText("r", PrintWay::kReport); }},
      {"an echo", [](TextScreen& s) { s.PutText("e", PrintWay::kEcho); }},
      {"a form feed in other colours",
       [](TextScreen& s) { s.SetColors(1, 5), s.PutChar(12), s.SetColors(14, 2); }},
      {"a scroll in other colours",
       [](TextScreen& s) {
         s.SetColors(1, 5), s.SetPosition(24, 1), s.NewLine(), s.SetColors(14, 2);
       }},
      {"a snapshot assigned",
       [](TextScreen& s) {
         TextScreen other;
         other.PutText("snapshot");
         s = other;
         s.SetColors(14, 2);
       }},
  };
  for (const Case& c : cases) {
    TextScreen s;
    HeardLog heard;
    s.Observe(heard);
    s.SetColors(14, 2);
    s.ClearScreen();
    c.between(s);
    s.ClearScreen();
    TextScreen fresh;
    fresh.SetColors(s.foreground(), s.background());
    if (s.key_labels_shown()) fresh.ToggleKeyLabels();
    fresh.ClearScreen();
    EXPECT_TRUE(SameCells(s, fresh)) << c.name;
    EXPECT_EQ(std::count(heard.log.begin(), heard.log.end(), 'C'), 2) << c.name;
    EXPECT_EQ(s.row(), 1) << c.name;
    EXPECT_EQ(s.col(), 1) << c.name;
  }
}

// A row keeps its stamp while nothing writes it and takes one that no row had once it is
// written; a scroll moves the stamps with their rows.
TEST(TextScreenTest, RowStampsChangeWithTheRowsWritten) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> act;
    std::vector<int> written;
    int scrolled_to = 0;  // the bottom of a scroll: the rows above it moved up one
  };
  std::vector<int> window(kWindowRows);
  for (int r = 1; r <= kWindowRows; ++r) window[static_cast<size_t>(r - 1)] = r;
  std::vector<int> all = window;
  all.push_back(kRows);
  const Case cases[] = {
      {"nothing", [](TextScreen&) {}, {}},
      {"moves, colours and a bell",
       [](TextScreen& s) { s.MoveCursor(5, 5), s.SetColors(1, 2), s.PutChar(7), s.PutChar(11); },
       {}},
      {"text", [](TextScreen& s) { s.MoveCursor(5, 3), s.PutText("x"); }, {5}},
      {"text that wraps", [](TextScreen& s) { s.MoveCursor(5, 79), s.PutText("xyz"); }, {5, 6}},
      {"a tab", [](TextScreen& s) { s.MoveCursor(9, 1), s.PutChar(9); }, {9}},
      {"a report",
       [](TextScreen& s) { s.MoveCursor(7, 1), s.PutText("r", PrintWay::kReport); },
       {7}},
      {"an echo", [](TextScreen& s) { s.MoveCursor(8, 1), s.PutText("e", PrintWay::kEcho); }, {8}},
      {"a form feed", [](TextScreen& s) { s.PutChar(12); }, window},
      {"a clear", [](TextScreen& s) { s.ClearScreen(); }, all},
      {"a scroll",
       [](TextScreen& s) { s.SetPosition(kWindowRows, 1), s.NewLine(); },
       {kWindowRows},
       kWindowRows},
      {"a report's scroll",
       [](TextScreen& s) { s.SetPosition(kRows, 1), s.NewLine(PrintWay::kReport); },
       {kRows},
       kRows},
  };
  for (const Case& c : cases) {
    TextScreen s;
    MarkRows(s);
    std::vector<uint64_t> before;
    for (int r = 1; r <= kRows; ++r) before.push_back(s.image().Stamp(r));
    c.act(s);
    for (int r = 1; r <= kRows; ++r) {
      const uint64_t stamp = s.image().Stamp(r);
      if (std::find(c.written.begin(), c.written.end(), r) != c.written.end()) {
        EXPECT_NE(stamp, 0u) << c.name << ", row " << r;
        EXPECT_EQ(std::find(before.begin(), before.end(), stamp), before.end())
            << c.name << ", row " << r;
      } else if (r < c.scrolled_to) {
        EXPECT_EQ(stamp, before[static_cast<size_t>(r)]) << c.name << ", row " << r;
      } else {
        EXPECT_EQ(stamp, before[static_cast<size_t>(r - 1)]) << c.name << ", row " << r;
      }
    }
  }
}

// A copy starts with its original's stamps and goes on apart from it; a look at the cells
// held while a row is written sees that row without a stamp.
TEST(TextScreenTest, CopiesStampTheirRowsApart) {
  TextScreen original;
  MarkRows(original);
  TextScreen copy = original;
  for (int r = 1; r <= kRows; ++r) EXPECT_EQ(copy.image().Stamp(r), original.image().Stamp(r));
  original.MoveCursor(3, 1);
  original.PutText("o");
  copy.MoveCursor(3, 1);
  copy.PutText("c");
  EXPECT_NE(copy.image().Stamp(3), original.image().Stamp(3));
  TextScreen assigned;
  assigned = copy;
  EXPECT_EQ(assigned.image().Stamp(3), copy.image().Stamp(3));

  const ScreenImage& held = original.image();
  original.MoveCursor(4, 1);
  original.PutText("h");
  EXPECT_EQ(held.Stamp(4), 0u);
  EXPECT_NE(held.Stamp(5), 0u);
}

TEST(TextScreenTest, KeyLabelRowAfterToggle) {
  std::string labels;
  for (int key = 1; key <= 10; ++key) {
    std::string label = std::to_string(key);
    label.resize(8, ' ');
    labels += label;
  }
  ASSERT_EQ(labels.size(), 80u);
  ASSERT_EQ(labels.substr(64), "9       10      ");

  TextScreen s;
  s.ClearScreen();
  s.ToggleKeyLabels();
  EXPECT_TRUE(s.key_labels_shown());
  EXPECT_EQ(s.RowBytes(25), std::string(80, ' ')) << "nothing changes until the next clear";
  s.SetColors(0, 7);
  s.ClearScreen();
  EXPECT_EQ(s.RowBytes(25), labels);
  for (int c = 1; c <= kCols; ++c) EXPECT_EQ(s.At(25, c).attr, MakeAttribute(0, 7)) << c;
  EXPECT_EQ(s.RowBytes(24), std::string(80, ' '));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
  // Form feed leaves the labels alone; a scroll does not move them.
  s.PutChar(12);
  s.SetPosition(24, 1);
  s.NewLine();
  EXPECT_EQ(s.RowBytes(25), labels);
  s.ClearScreen();
  EXPECT_EQ(s.RowBytes(25), labels) << "every later clear shows them";
  s.ToggleKeyLabels();
  EXPECT_EQ(s.RowBytes(25), labels);
  s.ClearScreen();
  EXPECT_EQ(s.RowBytes(25), std::string(80, ' '));
}

TEST(TextScreenTest, SetColorsDerivesTheAttribute) {
  struct Case {
    std::optional<int> fg;
    std::optional<int> bg;
    int shown_fg, shown_bg;
    bool blinks;
  };
  // Starting from 7 on 0.
  const Case cases[] = {
      {15, 3, 15, 3, false}, {std::nullopt, 4, 7, 4, false}, {12, std::nullopt, 12, 0, false},
      {16, 0, 0, 0, true},   {31, 1, 15, 1, true},           {20, 2, 4, 2, true},
      {7, 8, 7, 0, false},   {7, 15, 7, 7, false},           {7, 12, 7, 4, false},
      {0, 0, 0, 0, false},   {std::nullopt, 9, 7, 1, false}, {17, std::nullopt, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fg.value_or(-1) << " on " << c.bg.value_or(-1));
    TextScreen s;
    s.SetColors(c.fg, c.bg);
    s.PutChar('x');
    const Attribute a = s.At(1, 1).attr;
    EXPECT_EQ(Foreground(a), c.shown_fg);
    EXPECT_EQ(Background(a), c.shown_bg);
    EXPECT_EQ(Blinks(a), c.blinks);
    EXPECT_EQ(s.foreground(), c.fg.value_or(7));
    EXPECT_EQ(s.background(), c.bg.value_or(0));
  }
}

TEST(TextScreenTest, SetColorsWithOneColourLeavesTheOther) {
  TextScreen s;
  s.SetColors(15, 3);
  s.SetColors(std::nullopt, 4);  // as after every header line
  s.PutChar('a');
  s.SetColors(11, std::nullopt);
  s.PutChar('b');
  EXPECT_EQ(s.At(1, 1).attr, MakeAttribute(15, 4));
  EXPECT_EQ(s.At(1, 2).attr, MakeAttribute(11, 4));
  // Nothing already on the screen changes colour.
  s.SetColors(2, 2);
  EXPECT_EQ(s.At(1, 1).attr, MakeAttribute(15, 4));
}

TEST(TextScreenTest, ScrollingUsesTheColoursOfItsMoment) {
  TextScreen s;
  s.SetColors(7, 1);
  s.ClearScreen();
  s.MoveCursor(24, 1);
  s.PrintText("last", false);
  s.SetColors(std::nullopt, 5);
  s.NewLine();
  EXPECT_EQ(Trim(s, 23), "last");
  EXPECT_EQ(s.At(23, 1).attr, MakeAttribute(7, 1));
  EXPECT_EQ(s.At(23, 10).attr, MakeAttribute(7, 1));
  for (int c = 1; c <= kCols; ++c) {
    EXPECT_EQ(s.At(24, c), (Cell{' ', MakeAttribute(7, 5)})) << c;
  }
  EXPECT_EQ(s.At(25, 1).attr, MakeAttribute(7, 1)) << "row 25 does not move";
}

TEST(TextScreenTest, BadArgumentsEndWithIllegalFunctionCallAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> call;
  };
  const Case cases[] = {
      {"SetColors 32", [](TextScreen& s) { s.SetColors(32, 1); }},
      {"SetColors fg -1", [](TextScreen& s) { s.SetColors(-1, std::nullopt); }},
      {"SetColors bg 16", [](TextScreen& s) { s.SetColors(1, 16); }},
      {"SetColors bg -1", [](TextScreen& s) { s.SetColors(std::nullopt, -1); }},
      {"SetColors good fg, bad bg", [](TextScreen& s) { s.SetColors(2, 99); }},
      {"SetColors neither", [](TextScreen& s) { s.SetColors(std::nullopt, std::nullopt); }},
      {"MoveCursor row 0", [](TextScreen& s) { s.MoveCursor(0, 5); }},
      {"MoveCursor row 26", [](TextScreen& s) { s.MoveCursor(26, 5); }},
      {"MoveCursor col 0", [](TextScreen& s) { s.MoveCursor(5, 0); }},
      {"MoveCursor col 81", [](TextScreen& s) { s.MoveCursor(5, 81); }},
      {"CharText 256", [](TextScreen&) { TextScreen::CharText(256); }},
      {"CharText -1", [](TextScreen&) { TextScreen::CharText(-1); }},
      {"RepeatChar -1", [](TextScreen&) { TextScreen::RepeatChar(-1, 65); }},
      {"RepeatChar code 256", [](TextScreen&) { TextScreen::RepeatChar(2, 256); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    MarkRows(s);
    s.SetColors(3, 5);
    s.SetPosition(7, 81);
    const TextScreen before = s;
    try {
      c.call(s);
      ADD_FAILURE() << "no end";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.reason, EndReason::kFailure);
      EXPECT_EQ(end.number, kIllegalFunctionCall);
    }
    EXPECT_TRUE(SameCells(s, before));
    EXPECT_EQ(s.row(), 7);
    EXPECT_EQ(s.col(), 81);
    EXPECT_EQ(s.foreground(), 3);
    EXPECT_EQ(s.background(), 5);
    EXPECT_EQ(s.attribute(), MakeAttribute(3, 5));
  }
}

TEST(TextScreenTest, AFailureNamesTheCallersPlace) {
  TextScreen s;
  const auto place_of = [](auto call) {
    try {
      call();
    } catch (const ProgramEnd& end) {
      return end.place;
    }
    return FailurePlace{};
  };
  const unsigned line = __LINE__ + 1;
  const FailurePlace here = place_of([&] { s.MoveCursor(0, 0); });
  EXPECT_EQ(here, FailurePlace::At(SourceSite{__FILE__, line}));
  const FailurePlace other = place_of([&] { s.SetColors(40, 0); });
  EXPECT_NE(here, other);
}

TEST(TextScreenTest, TextBuilders) {
  EXPECT_EQ(TextScreen::RepeatChar(0, 238), "");
  EXPECT_EQ(TextScreen::RepeatChar(3, 238), "\xEE\xEE\xEE");
  EXPECT_EQ(TextScreen::RepeatChar(2, 0), std::string(2, '\0'));
  EXPECT_EQ(TextScreen::RepeatChar(80, 205), std::string(80, '\xCD'));
  EXPECT_EQ(TextScreen::CharText(0), std::string(1, '\0'));
  EXPECT_EQ(TextScreen::CharText(186), "\xBA");
  EXPECT_EQ(TextScreen::CharText(255), "\xFF");
}

TEST(TextScreenTest, ReportTextKeepsTheCellColours) {
  TextScreen s;
  s.SetColors(15, 4);
  s.ClearScreen();
  s.MoveCursor(10, 1);
  s.SetColors(14, 1);
  s.PrintText("abc", false);
  s.SetColors(2, 6);
  s.SetPosition(10, 2);
  s.PutText("XYZ", PrintWay::kReport);
  EXPECT_EQ(Trim(s, 10), "aXYZ");
  EXPECT_EQ(s.At(10, 2).attr, MakeAttribute(14, 1));
  EXPECT_EQ(s.At(10, 3).attr, MakeAttribute(14, 1));
  EXPECT_EQ(s.At(10, 4).attr, MakeAttribute(15, 4));
  EXPECT_EQ(s.col(), 5);
  // It wraps after column 80.
  s.SetPosition(11, 79);
  s.PutText("123", PrintWay::kReport);
  EXPECT_EQ(s.At(11, 80).ch, '2');
  EXPECT_EQ(Trim(s, 12), "3");
  EXPECT_EQ(s.row(), 12);
  EXPECT_EQ(s.col(), 2);
}

TEST(TextScreenTest, ReportLineBreakScrollsAll25RowsOnlyFromRow25) {
  TextScreen s;
  MarkRows(s);
  s.SetPosition(24, 30);
  s.NewLine(PrintWay::kReport);
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.scroll_count(), 0u);
  EXPECT_EQ(Trim(s, 1), "A");
  s.PutText("report", PrintWay::kReport);
  s.NewLine(PrintWay::kReport);
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(Trim(s, 1), "B");
  EXPECT_EQ(Trim(s, 23), "X");
  EXPECT_EQ(Trim(s, 24), "report");
  EXPECT_EQ(Trim(s, 25), "");
  // From the middle of the screen: plain next row.
  s.SetPosition(3, 7);
  s.NewLine(PrintWay::kReport);
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.col(), 1);
}

}  // namespace
}  // namespace fnissare
