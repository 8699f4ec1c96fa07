// A whole run in a terminal: the two title screens, the menus, the farewell and the end.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "story_files.h"
#include "temp_dir.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

constexpr int kBlue = 1;

// A text at a place on a boxed screen, in its foreground on blue.
struct Span {
  int row;
  int col;
  std::string text;  // UTF-8
  int fg;
};

// A screen of boxes and texts on blue; every cell outside the spans is a blank.
struct BoxedScreen {
  std::vector<Span> spans;
  int bg = kBlue;
  std::string row25;  // what row 25 shows, in `row25_fg`
  int row25_fg = 7;
};

std::string Repeat(const char* piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The box from its corners, as the spans its rows make.
void AddBox(BoxedScreen& screen, int left, int right, int top, int bottom, int fg) {
  const int run = right - left - 1;
  screen.spans.push_back({top, left, "╔" + Repeat("═", run) + "╗", fg});
  for (int row = top + 1; row < bottom; ++row) {
    screen.spans.push_back({row, left, "║", fg});
    screen.spans.push_back({row, right, "║", fg});
  }
  screen.spans.push_back({bottom, left, "╚" + Repeat("═", run) + "╝", fg});
}

struct WantCell {
  char32_t ch = U' ';
  int fg = -1;  // -1: a blank, whose foreground does not show
};

using WantGrid = std::array<std::array<WantCell, 80>, 25>;

WantGrid GridOf(const BoxedScreen& screen) {
  WantGrid grid{};
  auto place = [&](int row, int col, std::string_view text, int fg) {
    while (!text.empty()) {
      size_t length = 0;
      const std::optional<char32_t> ch = DecodeUtf8(text, length);
      text.remove_prefix(std::max<size_t>(length, 1));
      if (col > 80) break;
      grid[row - 1][col - 1] = {ch.value_or(U'?'), ch == U' ' ? -1 : fg};
      ++col;
    }
  };
  for (const Span& span : screen.spans) place(span.row, span.col, span.text, span.fg);
  place(25, 1, screen.row25, screen.row25_fg);
  return grid;
}

std::string Utf8Of(char32_t ch) {
  std::string text;
  AppendUtf8(text, ch);
  return text;
}

// Every cell that differs, one per line (at most 20); with `colours` false only characters.
std::string Differences(const PtySession& session, const BoxedScreen& screen, bool colours) {
  const WantGrid grid = GridOf(screen);
  std::ostringstream out;
  int listed = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const WantCell& want = grid[row - 1][col - 1];
      const TermCell cell = session.Cell(row, col);
      std::string what;
      if (cell.ch != want.ch) {
        what = "character \"" + Utf8Of(cell.ch) + "\", want \"" + Utf8Of(want.ch) + "\"";
      } else if (colours) {
        if (cell.bg != PcColor(screen.bg, ColorMode::kAnsi256)) {
          what = "background " + cell.bg.ToString();
        } else if (want.fg >= 0 && cell.fg != PcColor(want.fg, ColorMode::kAnsi256)) {
          what = "foreground " + cell.fg.ToString() + ", want PC colour " + std::to_string(want.fg);
        } else if (cell.blink || cell.reverse) {
          what = "blinks or is reversed";
        }
      }
      if (!what.empty() && listed++ < 20) {
        out << "row " << row << ", column " << col << ": " << what << "\n";
      }
    }
  }
  return out.str();
}

constexpr char kWelcome[] = "D U  Ä R  V Ä L K O M M E N  T I L L";
constexpr char kFarewellText[] = "V Ä L K O M M E N   Å T E R !";

// The author's credit on row 14 is the program's own: 22 characters from column 28.
BoxedScreen FirstTitle(const std::string& credit) {
  BoxedScreen screen;
  AddBox(screen, 12, 65, 5, 17, 10);
  screen.spans.push_back({8, 21, kWelcome, 11});
  screen.spans.push_back({10, 31, "F N I S S A R E", 13});
  screen.spans.push_back({12, 33, "Version 2.55", 13});
  screen.spans.push_back({14, 28, credit, 15});
  return screen;
}

BoxedScreen SecondTitle() {
  BoxedScreen screen;
  AddBox(screen, 3, 76, 4, 15, 10);
  screen.spans.push_back({8, 11, "P R O G R A M M E T   S K R I V E R   U T    R O L I G A", 11});
  screen.spans.push_back({11, 30, " H I S T O R I E R", 11});
  return screen;
}

BoxedScreen Farewell(const std::string& row25 = "") {
  BoxedScreen screen;
  AddBox(screen, 21, 59, 5, 13, 11);
  screen.spans.push_back({9, 26, kFarewellText, 14});
  screen.row25 = row25;
  screen.row25_fg = 11;
  return screen;
}

// The numbers of the ten function keys, each in a field of eight columns.
const std::string kKeyLabels =
    "1       2       3       4       5       6       7       8       9       10";

class WholeRunTest : public ::testing::Test {
 protected:
  // Every screen held as a user sees it, the titles' and the farewell's pauses too.
  void Start() {
    PtyOptions options = ProgramInTerminal(dir_);
    KeepTitlePauses(options.child);
    session_ = std::make_unique<PtySession>(options);
  }

  // Waits until every character of `screen` shows, then compares colours too.
  void ExpectBoxed(const BoxedScreen& screen, const char* what) {
    ASSERT_TRUE(session_->WaitFor([&] { return Differences(*session_, screen, false).empty(); }))
        << what << " did not appear\n"
        << Differences(*session_, screen, false) << session_->ScreenDump();
    EXPECT_EQ(Differences(*session_, screen, true), "") << what;
    EXPECT_FALSE(session_->cursor_visible()) << what;
  }

  // The first title: its credit is read off the screen, then the whole screen compared.
  void ExpectFirstTitle() {
    ASSERT_TRUE(session_->WaitFor([&] {
      return session_->RowText(8).find(kWelcome) != std::string::npos &&
             session_->Cell(8, 21).ch == U'D';
    })) << session_->ScreenDump();
    std::string credit;
    for (int col = 28; col < 28 + 22; ++col) AppendUtf8(credit, session_->Cell(14, col).ch);
    EXPECT_NE(session_->Cell(14, 28).ch, U' ') << "the credit does not start in column 28";
    EXPECT_NE(session_->Cell(14, 49).ch, U' ') << "the credit is not 22 characters long";
    ASSERT_NO_FATAL_FAILURE(ExpectBoxed(FirstTitle(credit), "the first title"));
  }

  ::testing::AssertionResult WaitForMenu(const ExpectedScreen& menu, const char* what) {
    if (!session_->WaitFor([&] { return ShowsTexts(*session_, menu); })) {
      return ::testing::AssertionFailure() << what << " did not appear\n" << session_->ScreenDump();
    }
    const std::string differences = ScreenDifferences(*session_, menu, ColorMode::kAnsi256);
    if (!differences.empty()) return ::testing::AssertionFailure() << what << "\n" << differences;
    return ::testing::AssertionSuccess();
  }

  // From the farewell to the end: the screen left blank in 7 on 0, the terminal handed back.
  void ExpectEnd(const std::string& row25) {
    const ExitStatus status = session_->WaitExit();
    EXPECT_TRUE(status.ExitedWith(0)) << status;
    ExpectedScreen cleared = ClearedGreyOnBlack();
    cleared[24].text = row25;
    EXPECT_EQ(ScreenDifferences(*session_, AtTheEnd(cleared, {1, 1}), ColorMode::kAnsi256), "")
        << session_->ScreenDump();
    EXPECT_EQ(session_->Cursor(), (CursorPos{1, 1}));
    ExpectTerminalHandedBack(*session_);
  }

  TempDir dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(WholeRunTest, TitlesMenuAndFarewellFromStartToEnd) {
  Start();
  ASSERT_NO_FATAL_FAILURE(ExpectFirstTitle());
  // The title stays up: the program pauses rather than going on at once.
  EXPECT_TRUE(session_->WaitFor([&] { return Pauses(session_->pid()); }));
  ASSERT_NO_FATAL_FAILURE(ExpectBoxed(SecondTitle(), "the second title"));
  ASSERT_TRUE(WaitForMenu(ReadingMenu(), "the reading menu"));
  EXPECT_EQ(session_->Cursor(), kMenuPromptEnd);

  session_->Send("0");
  ASSERT_NO_FATAL_FAILURE(ExpectBoxed(Farewell(), "the farewell"));
  ExpectEnd("");
  EXPECT_EQ(dir_.FileNames(), std::vector<std::string>{}) << "a run that reads nothing";
}

TEST_F(WholeRunTest, KeyTypedDuringTheFirstTitleOpensTheAddingMenuRightAfterTheTitles) {
  Start();
  ASSERT_NO_FATAL_FAILURE(ExpectFirstTitle());
  session_->Send("6");
  // The key waits: the second title is shown as ever, and no further key is needed.
  ASSERT_NO_FATAL_FAILURE(ExpectBoxed(SecondTitle(), "the second title"));
  ASSERT_TRUE(WaitForMenu(AddingMenu(), "the adding menu"));
  session_->Send("00");
  ASSERT_NO_FATAL_FAILURE(ExpectBoxed(Farewell(), "the farewell"));
  ExpectEnd("");
}

TEST_F(WholeRunTest, KeyLabelsTurnedOnInALineStayOnEveryLaterScreenToTheEnd) {
  Start();
  ASSERT_TRUE(WaitForMenu(ReadingMenu(), "the reading menu"));
  session_->Send("61");
  ASSERT_TRUE(WaitForRow(*session_, 3, "Historia:"));
  session_->Send("\x14");  // Ctrl-T
  session_->Send("Hej\r" + std::string(6, '\r'));
  ASSERT_TRUE(WaitForRow(*session_, 11, "Skriver in."));
  EXPECT_EQ(session_->RowText(25), "") << "the labels show before the next clear";
  session_->Send("\r");

  ExpectedScreen adding = AddingMenu();
  adding[24] = {kKeyLabels, 15, 4};
  ASSERT_TRUE(WaitForMenu(adding, "the adding menu with key labels"));
  session_->Send("0");
  ExpectedScreen reading = ReadingMenu();
  reading[24] = {kKeyLabels, 14, 4};
  ASSERT_TRUE(WaitForMenu(reading, "the reading menu with key labels"));
  session_->Send("0");
  ASSERT_NO_FATAL_FAILURE(ExpectBoxed(Farewell(kKeyLabels), "the farewell with key labels"));
  ExpectEnd(kKeyLabels);
  EXPECT_EQ(dir_.ReadFile("DET_DU.DAT"), StoredStory({"Hej"}));
}

}  // namespace
}  // namespace fnissare::e2e
