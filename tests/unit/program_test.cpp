/*
 * Runs the whole program on scripted keys and checks what it showed and how it ended. WholeRun
 * ties a screen, a key script and a display log to one console, which RunProgram then drives. The
 * tests look at two records of the run: the log gives the order in which screens appeared, and the
 * key source's shots give the screen at each wait for a key. A script that runs out also ends the
 * run with EndReason::kNone, so the farewell screen is what tells a chosen end from input that
 * ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow/menus.h"
#include "runtime/console.h"
#include "runtime/program_end.h"
#include "scratch_folder.h"
#include "test_console.h"
#include "watched_console.h"

namespace fnissare {
namespace {

using testing::CharKeys;
using testing::RowAttributes;
using testing::SameRows;
using testing::TrimmedRow;
using testing::WatchedKeys;

// Every screen sent to the display, as trimmed UTF-8 rows, so a test can tell which screens
// were shown in which order.
class ScreenLog : public Display {
 public:
  void Present(const ScreenImage& screen, CursorView) override {
    std::string rows;
    for (int row = 1; row <= kRows; ++row) rows += TrimmedRow(screen, row) + "\n";
    // A frame whose text equals the one before is dropped, so a change of colour or cursor alone
    // adds nothing; a screen that comes back after another is logged again.
    if (frames.empty() || frames.back() != rows) frames.push_back(rows);
  }
  void Restore(const ScreenImage&) override {}

  // The first frame showing `text`, or -1.
  int FirstWith(const std::string& text) const {
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<std::string> frames;
};

struct WholeRun {
  explicit WholeRun(std::vector<Key> script)
      : keys(screen, std::move(script), false), console(screen, keys, log, false, false) {}

  // The order matters: members are built as declared, and the console takes references to the
  // three above it.
  TextScreen screen;
  WatchedKeys keys;
  ScreenLog log;
  Console console;
};

constexpr char kTitle[] = "F N I S S A R E";
constexpr char kSecondTitle[] = "P R O G R A M M E T   S K R I V E R   U T";
constexpr char kReadingMenu[] = " MENY för att läsa historier";
constexpr char kAddingMenu[] = " MENY för att lägga in nya historier";
constexpr char kFarewell[] = "V Ä L K O M M E N   Å T E R !";

class ProgramTest : public testing::ScratchFolder {};

TEST_F(ProgramTest, TitlesThenTheMenuThenZeroGivesTheFarewellAndTheNormalEnd) {
  WholeRun run(CharKeys("0"));
  const ProgramEnd end = RunProgram(run.console);
  EXPECT_EQ(end.reason, EndReason::kNone);
  EXPECT_EQ(run.keys.got, (std::vector<std::optional<Key>>{Key::Char('0')}));

  const int title = run.log.FirstWith(kTitle);
  const int second = run.log.FirstWith(kSecondTitle);
  const int menu = run.log.FirstWith(kReadingMenu);
  const int farewell = run.log.FirstWith(kFarewell);
  // FirstWith gives -1 for a screen never shown, so this check and the strict chain after it also
  // prove that all four appeared.
  EXPECT_GE(title, 0);
  EXPECT_GT(second, title);
  EXPECT_GT(menu, second);
  EXPECT_GT(farewell, menu);

  const TextScreen& at_menu = run.keys.shots.front();
  EXPECT_EQ(TrimmedRow(at_menu, 24), " Slå in ditt VAL...");
  EXPECT_EQ(at_menu.row(), 24);
  // The prompt fills columns 1 to 19, so the cursor waits just after it.
  EXPECT_EQ(at_menu.col(), 20);
  // The farewell leaves every row blank in 7 on 0, the cursor home; nothing is written after.
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(run.screen.RowBytes(row), std::string(kCols, ' ')) << row;
    EXPECT_EQ(RowAttributes(run.screen, row), std::string(kCols, MakeAttribute(7, 0))) << row;
  }
  EXPECT_EQ(run.screen.row(), 1);
  EXPECT_EQ(run.screen.col(), 1);
}

TEST_F(ProgramTest, SixTypedDuringTheTitlesOpensTheAddingMenu) {
  WholeRun run(CharKeys("6"));
  const ProgramEnd end = RunProgram(run.console);
  EXPECT_EQ(end.reason, EndReason::kNone);  // the script ran out at the adding menu
  // The 6 is there before the titles start; dropping typed-ahead keys at the menu would lose it.
  EXPECT_TRUE(run.keys.discards.empty());
  // One shot as the 6 is taken, one as the adding menu finds the script empty.
  ASSERT_EQ(run.keys.shots.size(), 2u);
  EXPECT_EQ(TrimmedRow(run.keys.shots[0], 3), kReadingMenu);
  EXPECT_EQ(TrimmedRow(run.keys.shots[1], 3), kAddingMenu);
  EXPECT_GT(run.log.FirstWith(kReadingMenu), run.log.FirstWith(kSecondTitle));
}

TEST_F(ProgramTest, KeysTheMenusDoNotAcceptChangeNothing) {
  const Key ctrl_c = Key::Char(3);
  const Key ctrl_break = Key::Named(KeyName::kBreak);
  const Key f1 = Key::Named(KeyName::kF1);
  struct Case {
    const char* name;
    std::vector<Key> keys;
    size_t first_ignored;  // index of the first ignored key's wait
    size_t ignored;
    bool farewell;
  };
  const Case cases[] = {
      {"at the reading menu",
       {ctrl_c, ctrl_break, f1, Key::Char('7'), Key::Char('a'), Key::Char('0')},
       0,
       5,
       true},
      {"at the adding menu",
       {Key::Char('6'), ctrl_c, ctrl_break, Key::Char('9'), Key::Char('0'), Key::Char('0')},
       1,
       3,
       true},
      {"input ending at the reading menu", {ctrl_c}, 0, 1, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    WholeRun run(test.keys);
    const ProgramEnd end = RunProgram(run.console);
    EXPECT_EQ(end.reason, EndReason::kNone);
    EXPECT_EQ(run.keys.left(), 0u);
    const std::vector<TextScreen>& shots = run.keys.shots;
    // One shot more than the ignored keys, as the screen after the last of them is compared too.
    // At the adding menu the 6 takes shot 0, shot 1 is the screen before, and shots 2 to 4 follow
    // the three ignored keys, so at least 5 are needed.
    ASSERT_GE(shots.size(), test.first_ignored + test.ignored + 1);
    const TextScreen& before = shots[test.first_ignored];
    for (size_t i = 1; i <= test.ignored; ++i) {
      EXPECT_TRUE(SameRows(before, 1, shots[test.first_ignored + i], 1, kRows)) << i;
      // Equal rows alone would miss a menu that was cleared and drawn again the same.
      EXPECT_EQ(shots[test.first_ignored + i].clear_count(), before.clear_count()) << i;
    }
    EXPECT_EQ(run.log.FirstWith(kFarewell) >= 0, test.farewell);
  }
}

}  // namespace
}  // namespace fnissare
