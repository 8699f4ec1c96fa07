/*
 * Checks the title screens, the farewell, the busy delay and a whole run of the program by playing
 * scripted keys and looking at what was shown. SnapshotDisplay copies the screen at every present,
 * so a page that is cleared later can still be read. Expected builds the wanted screen and
 * ExpectScreen compares it with a copy, character and colour both. Rows and columns count from 1
 * in the screen, Box and Text, but from 0 in Grid.
 */
#include "screens/title_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "flow/menus.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "test_console.h"
#include "watched_console.h"

namespace fnissare {
namespace {

using testing::CharKeys;
using testing::Cp;

// Keeps a copy of the screen at every frame, so the screens that only pause can be looked at.
class SnapshotDisplay : public Display {
 public:
  explicit SnapshotDisplay(const TextScreen& screen) : screen_(screen) {}
  void Present(const ScreenImage&, CursorView cursor) override {
    // The screen itself is copied, not the image handed in, so a frame answers the same At and
    // RowBytes calls as the live screen. Both vectors grow together: cursors[i] belongs to
    // frames[i].
    frames.push_back(screen_);
    cursors.push_back(cursor);
  }
  void Restore(const ScreenImage&) override {}

  std::vector<TextScreen> frames;
  std::vector<CursorView> cursors;

 private:
  const TextScreen& screen_;
};

// All four edges belong to the box: {12, 65, 5, 17} is 54 columns wide and 13 rows high, frame
// included.
struct Box {
  int left, right, top, bottom;
  Attribute attr;
};

struct Text {
  int row, col;
  Attribute attr;
  std::string bytes;  // code page 437
};

using Grid = std::array<std::array<Cell, kCols>, kRows>;

Grid Cleared(Attribute attr) {
  Grid grid;
  for (auto& row : grid) row.fill(Cell{' ', attr});
  return grid;
}

bool Same(const TextScreen& a, const TextScreen& b) { return testing::SameRows(a, 1, b, 1, kRows); }

// The whole screen as it must be: cleared, one box with blank inside, the texts over it.
Grid Expected(Attribute cleared, const Box& box, const std::vector<Text>& texts) {
  Grid grid = Cleared(cleared);
  for (int r = box.top; r <= box.bottom; ++r) {
    for (int c = box.left; c <= box.right; ++c) {
      uint8_t ch = ' ';
      const bool edge_row = r == box.top || r == box.bottom;
      // Corners are tested before edges, since a corner also lies on an edge row and a side
      // column. The codes are code page 437's double lines.
      if (r == box.top && c == box.left) {
        ch = 0xC9;
      } else if (r == box.top && c == box.right) {
        ch = 0xBB;
      } else if (r == box.bottom && c == box.left) {
        ch = 0xC8;
      } else if (r == box.bottom && c == box.right) {
        ch = 0xBC;
      } else if (edge_row) {
        ch = 0xCD;
      } else if (c == box.left || c == box.right) {
        ch = 0xBA;
      }
      grid[r - 1][c - 1] = Cell{ch, box.attr};
    }
  }
  for (const Text& text : texts) {
    for (size_t i = 0; i < text.bytes.size(); ++i) {
      // Texts go over the box, one byte a cell, so a text must end within its row. kWelcome at row
      // 8, column 21 starts at grid[7][20].
      grid[text.row - 1][text.col - 1 + i] = Cell{static_cast<uint8_t>(text.bytes[i]), text.attr};
    }
  }
  return grid;
}

void ExpectScreen(const TextScreen& s, const Grid& grid) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& want = grid[r - 1][c - 1];
      const Cell& got = s.At(r, c);
      // ASSERT leaves this function at the first wrong cell, so a shifted screen gives one report;
      // the calling test goes on.
      ASSERT_EQ(got.ch, want.ch) << r << "," << c;
      ASSERT_EQ(got.attr, want.attr)
          << r << "," << c << ": " << Foreground(got.attr) << " on " << Background(got.attr);
    }
  }
}

// The credit line is ours to word; it must keep the style of the others.
void ExpectCreditLine(const TextScreen& s) {
  // Offset 27 is column 28, so the 22 bytes are columns 28 to 49; columns 27 and 50 must be blank
  // around them.
  const std::string credit = s.RowBytes(14).substr(27, 22);
  EXPECT_NE(credit.front(), ' ');
  EXPECT_NE(credit.back(), ' ');
  for (size_t i = 0; i + 1 < credit.size(); ++i) {
    EXPECT_FALSE(credit[i] != ' ' && credit[i + 1] != ' ') << "letters apart: " << credit;
  }
  EXPECT_EQ(s.At(14, 27).ch, ' ');
  EXPECT_EQ(s.At(14, 50).ch, ' ');
}

const Text kWelcome{8, 21, MakeAttribute(11, 1), Cp("D U  Ä R  V Ä L K O M M E N  T I L L")};
const Text kName{10, 31, MakeAttribute(13, 1), "F N I S S A R E"};
const Text kVersion{12, 33, MakeAttribute(13, 1), "Version 2.55"};
const Text kWrites{8, 11, MakeAttribute(11, 1),
                   "P R O G R A M M E T   S K R I V E R   U T    R O L I G A"};
// The leading blank counts: it puts column 30 in 11 on 1, where the box alone would leave 10 on 1.
const Text kStories{11, 30, MakeAttribute(11, 1), " H I S T O R I E R"};
const Text kFarewell{9, 26, MakeAttribute(14, 1), Cp("V Ä L K O M M E N   Å T E R !")};

TEST(TitleScreensTest, BothTitleScreensCellByCell) {
  TextScreen screen;
  ScriptedKeys keys({});
  SnapshotDisplay display(screen);
  Console console(screen, keys, display, false, false);
  TitleScreen(console);
  ASSERT_EQ(display.frames.size(), 2u) << "each screen shown for its pause";

  const TextScreen& first = display.frames[0];
  ExpectCreditLine(first);
  // The credit's bytes come from the screen itself, so the grid checks only their place and
  // colour; ExpectCreditLine checks their spacing.
  Text credit{14, 28, MakeAttribute(15, 1), first.RowBytes(14).substr(27, 22)};
  ExpectScreen(first, Expected(MakeAttribute(10, 1), Box{12, 65, 5, 17, MakeAttribute(10, 1)},
                               {kWelcome, kName, kVersion, credit}));
  EXPECT_EQ(kName.bytes.size(), 15u);

  // The second screen is cleared in the colours the first left: white on blue.
  const TextScreen& second = display.frames[1];
  ExpectScreen(second, Expected(MakeAttribute(15, 1), Box{3, 76, 4, 15, MakeAttribute(10, 1)},
                                {kWrites, kStories}));
  EXPECT_TRUE(Same(screen, second));
  EXPECT_EQ(screen.scroll_count(), 0u) << "no box row wraps";
  EXPECT_EQ(screen.clear_count(), 2u);
  EXPECT_EQ(screen.row(), 12) << "after the last text's newline";
  EXPECT_EQ(screen.col(), 1);
  for (const CursorView& cursor : display.cursors) EXPECT_FALSE(cursor.visible);
}

TEST(TitleScreensTest, FarewellCellByCellThenAClearInGreyOnBlack) {
  TextScreen screen;
  ScriptedKeys keys(CharKeys("1"));
  SnapshotDisplay display(screen);
  Console console(screen, keys, display, false, false);
  // From a menu's colours, as the program comes to it.
  screen.SetColors(15, 4);
  // Clearing in 15 on 4 fills every cell with colours the farewell does not use, so a cell it
  // fails to repaint shows up below.
  screen.ClearScreen();
  try {
    FarewellScreen(console);
    ADD_FAILURE() << "the farewell returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.reason, EndReason::kNone);
  }
  EXPECT_EQ(keys.left(), 1u) << "no key is read";
  ASSERT_EQ(display.frames.size(), 1u);
  ExpectScreen(display.frames[0], Expected(MakeAttribute(11, 1),
                                           Box{21, 59, 5, 13, MakeAttribute(11, 1)}, {kFarewell}));
  // The last clear is on the live screen but in no frame here, since only one was presented; the
  // RunProgram test finds it as seen[6].
  ExpectScreen(screen, Cleared(MakeAttribute(7, 0)));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.col(), 1);
  EXPECT_EQ(screen.foreground(), 7);
  EXPECT_EQ(screen.background(), 0);
  EXPECT_EQ(screen.scroll_count(), 0u);
}

TEST(TitleScreensTest, BusyDelayShowsTheScreenFirst) {
  testing::TestConsole t;
  t.screen.ClearScreen();
  BusyDelay(t.console);
  EXPECT_EQ(t.display.frames, 1);
  EXPECT_EQ(t.keys.left(), 0u);
}

// The seam of the test build: the screen is shown all the same, only the wait is left out.
TEST(TitleScreensTest, BusyDelayWaitsUnlessTheTestsSkipIt) {
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipped" : "waited");
    // The variable is set before the console is made and removed after the call, so it covers both
    // and does not reach later tests. Removing it when it was not set does no harm.
    if (skip) setenv("FNISSARE_TEST_SKIP_TITLE_PAUSES", "1", 1);
    testing::TestConsole t({}, false, true);
    std::vector<int> pauses;
    // Records the wait instead of sleeping: one entry of 1000 when waited, none when skipped.
    t.console.SetPauser([&](int ms) { pauses.push_back(ms); });
    BusyDelay(t.console);
    unsetenv("FNISSARE_TEST_SKIP_TITLE_PAUSES");
    EXPECT_EQ(t.display.frames, 1);
    EXPECT_EQ(pauses, skip ? std::vector<int>{} : std::vector<int>{1000});
  }
}

TEST(RunProgramTest, FromTheTitlesToTheFarewell) {
  TextScreen screen;
  ScriptedKeys keys(CharKeys("6x0a0"));
  SnapshotDisplay display(screen);
  Console console(screen, keys, display, false, false);
  const ProgramEnd end = RunProgram(console);
  EXPECT_EQ(end.reason, EndReason::kNone);
  EXPECT_EQ(keys.left(), 0u);

  // The screens that differ, in order: two titles, the menus, the farewell, the last clear.
  std::vector<TextScreen> seen;
  // Only neighbours are merged, so a screen that comes back counts again: the reading menu is both
  // seen[2] and seen[4].
  for (const TextScreen& frame : display.frames) {
    if (seen.empty() || !Same(seen.back(), frame)) seen.push_back(frame);
  }
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].At(5, 12).ch, 0xC9);
  EXPECT_EQ(seen[0].RowBytes(12).substr(32, 12), "Version 2.55");
  EXPECT_EQ(seen[1].At(15, 76).ch, 0xBC);
  EXPECT_EQ(seen[1].RowBytes(11).substr(29, 18), kStories.bytes);
  // Cp makes ö and ä one byte each, which is why this title is 28 bytes; in UTF-8 it would be 30.
  EXPECT_EQ(seen[2].RowBytes(3).substr(0, 28), Cp(" MENY för att läsa historier"));
  EXPECT_EQ(seen[3].RowBytes(3).substr(0, 36), Cp(" MENY för att lägga in nya historier"));
  EXPECT_EQ(seen[4].RowBytes(3).substr(0, 28), Cp(" MENY för att läsa historier"));
  ExpectScreen(seen[5], Expected(MakeAttribute(11, 1), Box{21, 59, 5, 13, MakeAttribute(11, 1)},
                                 {kFarewell}));
  ExpectScreen(seen[6], Cleared(MakeAttribute(7, 0)));
  EXPECT_TRUE(Same(seen[6], screen));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.col(), 1);
  for (const CursorView& cursor : display.cursors) EXPECT_FALSE(cursor.visible);
}

}  // namespace
}  // namespace fnissare
