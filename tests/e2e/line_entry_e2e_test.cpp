// Typing a story line in a terminal: the keys as an xterm sends them, what is stored, the
// cursor, pasted text, and Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

constexpr char kFile[] = "DET_DU.DAT";
constexpr int kPromptEndCol = 10;  // after "Historia:"

// Keys as an xterm sends them.
constexpr char kLeft[] = "\x1b[D";
constexpr char kRight[] = "\x1b[C";
constexpr char kHome[] = "\x1b[H";
constexpr char kEnd[] = "\x1b[F";
constexpr char kDel[] = "\x1b[3~";
constexpr char kIns[] = "\x1b[2~";
constexpr char kBackspace[] = "\x7f";

// 300 letters a to z over and over, so that every stretch of it can be placed.
std::string Pasted() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

size_t CountBells(const std::string& bytes) { return std::count(bytes.begin(), bytes.end(), '\a'); }

// The 80 cells of a row as text, for rows that hold only ASCII.
std::string RowCells(const PtySession& session, int row) {
  std::string text;
  for (int col = 1; col <= 80; ++col) {
    const char32_t ch = session.Cell(row, col).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}

class LineEntryTest : public ::testing::Test {
 protected:
  // From the start through the adding menu's "1" to the first "Historia:" of "Det du.....".
  void OpenEntry() {
    session_ = std::make_unique<PtySession>(ProgramInTerminal(dir_));
    ASSERT_TRUE(session_->WaitFor([&] { return ShowsTexts(*session_, ReadingMenu()); }))
        << session_->ScreenDump();
    EXPECT_FALSE(session_->cursor_visible()) << "visible at the reading menu";
    session_->Send("6");
    ASSERT_TRUE(session_->WaitFor([&] { return ShowsTexts(*session_, AddingMenu()); }))
        << session_->ScreenDump();
    EXPECT_FALSE(session_->cursor_visible()) << "visible at the adding menu";
    session_->Send("1");
    ASSERT_TRUE(WaitForEntry(3));
  }

  // A "Historia:" prompt on `row` with the cursor shown right after it.
  ::testing::AssertionResult WaitForEntry(int row) {
    const CursorPos start{row, kPromptEndCol};
    if (session_->WaitFor([&] {
          return session_->RowText(row) == "Historia:" && session_->cursor_visible() &&
                 session_->Cursor() == start;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no line entry on row " << row << "\n"
                                         << session_->ScreenDump();
  }

  // RETURN for every line left from `row` on, and at "Skriver in.", back to the adding menu.
  void FinishStory(int row, int lines_left) {
    for (int i = 0; i < lines_left; ++i) {
      ASSERT_TRUE(WaitForEntry(row + i));
      session_->Send("\r");
    }
    ASSERT_TRUE(WaitForRow(*session_, row + lines_left + 1, "Skriver in."));
    session_->Send("\r");
    ASSERT_TRUE(session_->WaitFor([&] { return ShowsTexts(*session_, AddingMenu()); }))
        << session_->ScreenDump();
    EXPECT_FALSE(session_->cursor_visible()) << "visible at the adding menu";
  }

  TempDir dir_;
  std::unique_ptr<PtySession> session_;
};

struct TypedLine {
  const char* name;
  std::vector<std::string> presses;  // each taken by the program before the next is sent
  std::string stored;                // code page 437, before the filling blanks
  std::string shown;                 // UTF-8, after "Historia:"
  int cursor_index;                  // where the cursor stands before RETURN
};

// The seven lines of one story, one editing case each.
const TypedLine kTypedLines[] = {
    {"SwedishLetters",
     {"S", "m", "\xC3\xA5", " ", "r", "\xC3\xA4", "v", " ", "\xC3\x96", "\xC3\x85", "\xC3\x84"},
     "Sm\x86 r\x84v \x99\x8F\x8E",
     "Små räv ÖÅÄ",
     11},
    {"LeftThenTypingReplaces", {"a", "b", "c", "d", kLeft, kLeft, "X"}, "abXd", "abXd", 3},
    {"InsMakesTypingInsert",
     {"a", "b", "c", "d", kLeft, kLeft, kIns, "X", "Y"},
     "abXYcd",
     "abXYcd",
     4},
    {"HomeAndEnd",
     {"w", "o", "r", "l", "d", kHome, kIns, "h", "i", " ", kEnd, "!"},
     "hi world!",
     "hi world!",
     9},
    {"DelUnderTheCursorAndNothingAtTheEnd",
     {"a", "b", "c", "d", kDel, kHome, kDel, kRight, kDel},
     "bd",
     "bd",
     1},
    {"RightAtTheEndAddsABlankAndMovingEndsInsert",
     {"a", "b", kRight, "c", kIns, kLeft, "X"},
     "ab X",
     "ab X",
     4},
    {"BackspaceThenHomeAndOverwrite", {"x", "y", "z", kBackspace, kHome, "Q"}, "Qy", "Qy", 1},
};

TEST_F(LineEntryTest, EditingKeysOfAnXtermShapeTheStoredLines) {
  ASSERT_NO_FATAL_FAILURE(OpenEntry());
  std::vector<std::string> stored;
  int row = 3;
  for (const TypedLine& line : kTypedLines) {
    SCOPED_TRACE(line.name);
    ASSERT_TRUE(WaitForEntry(row));
    for (const std::string& press : line.presses) {
      ASSERT_TRUE(session_->SendAndWaitTaken(press)) << "the entry does not read keys";
    }
    const CursorPos cursor{row, kPromptEndCol + line.cursor_index};
    EXPECT_TRUE(session_->WaitFor([&] {
      return session_->RowText(row) == "Historia:" + line.shown && session_->Cursor() == cursor;
    })) << "want the cursor at "
        << cursor << "\n"
        << session_->ScreenDump();
    EXPECT_TRUE(session_->cursor_visible());
    session_->Send("\r");
    stored.push_back(line.stored);
    ++row;
  }
  ASSERT_NO_FATAL_FAILURE(FinishStory(row, 0));
  EXPECT_EQ(dir_.ReadFile(kFile), StoredStory(stored));
  EXPECT_EQ(session_->bells(), 0) << "no key of these lines is refused";
}

TEST_F(LineEntryTest, CursorShowsOnlyWhileALineIsTypedAndInsChangesItsShape) {
  ASSERT_NO_FATAL_FAILURE(OpenEntry());
  EXPECT_EQ(session_->cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

  struct Step {
    const char* press;
    int shape;
    const char* shown;
  };
  const Step steps[] = {
      {kIns, VTERM_PROP_CURSORSHAPE_BLOCK, "Historia:"},
      {"a", VTERM_PROP_CURSORSHAPE_BLOCK, "Historia:a"},  // typing keeps the mode
      {kLeft, VTERM_PROP_CURSORSHAPE_UNDERLINE, "Historia:a"},
      {kIns, VTERM_PROP_CURSORSHAPE_BLOCK, "Historia:a"},
      {kIns, VTERM_PROP_CURSORSHAPE_UNDERLINE, "Historia:a"},
      {kIns, VTERM_PROP_CURSORSHAPE_BLOCK, "Historia:a"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.press);
    ASSERT_TRUE(session_->SendAndWaitTaken(step.press));
    EXPECT_TRUE(session_->WaitFor([&] {
      return session_->cursor_shape() == step.shape && session_->RowText(3) == step.shown;
    })) << "shape "
        << session_->cursor_shape() << ", want " << step.shape << "\n"
        << session_->ScreenDump();
    EXPECT_TRUE(session_->cursor_visible());
  }
  // RETURN ends the entry in block shape; the next one starts as an underline again.
  session_->Send("\r");
  ASSERT_TRUE(WaitForEntry(4));
  EXPECT_EQ(session_->cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  ASSERT_NO_FATAL_FAILURE(FinishStory(4, 6));
  EXPECT_EQ(dir_.ReadFile(kFile), StoredStory({"a"}));
}

TEST_F(LineEntryTest, PastedTextPastTheLimitIsRefusedInGroupsWithABeepEach) {
  ASSERT_NO_FATAL_FAILURE(OpenEntry());
  const std::string pasted = Pasted();
  ASSERT_TRUE(session_->SendAndWaitTaken(pasted));
  session_->Send("\r");

  // The line fills rows 3 to 6 at most; the next prompt follows right below it.
  int next_row = 0;
  ASSERT_TRUE(session_->WaitFor([&] {
    for (int row = 6; row <= 7; ++row) {
      if (session_->RowText(row) == "Historia:" && session_->Cursor() == CursorPos{row, 10}) {
        next_row = row;
        return true;
      }
    }
    return false;
  })) << session_->ScreenDump();
  std::string shown;
  for (int row = 3; row < next_row; ++row) shown += RowCells(*session_, row);
  ASSERT_TRUE(shown.starts_with("Historia:")) << shown;
  shown.erase(0, 9);
  shown.erase(shown.find_last_not_of(' ') + 1);

  EXPECT_LE(shown.size(), 255u);
  EXPECT_EQ(shown.substr(0, 240), pasted.substr(0, 240));
  // Whatever went in after the 240th character is one whole later stretch of the paste.
  const std::string rest = shown.substr(std::min<size_t>(shown.size(), 240));
  EXPECT_NE(pasted.find(rest, 240), std::string::npos) << rest;
  EXPECT_GE(session_->bells(), 1);
  EXPECT_EQ(CountBells(session_->raw_output()), static_cast<size_t>(session_->bells()));

  ASSERT_NO_FATAL_FAILURE(FinishStory(next_row, 6));
  EXPECT_EQ(dir_.ReadFile(kFile), StoredStory({pasted.substr(0, 240)}));
}

// The same 300 bytes read from a file: 15 groups of 16 make 240 characters, the next three
// groups would pass 255 and are refused with a beep each, the last 12 fit.
std::string RedirectedPaste() {
  return "61" + Pasted() + "\r" + std::string(6, '\r') + "\r" + "00";
}

TEST(RedirectedLineEntryTest, PasteFromAFileRefusesExactlyThreeGroupsOnTheTerminal) {
  TempDir dir;
  dir.WriteFile("keys", RedirectedPaste());
  PtyOptions options = ProgramInTerminal(dir);
  options.stdin_path = dir.PathOf("keys");
  PtySession session(options);
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << session.ScreenDump();
  EXPECT_EQ(session.bells(), 3);
  EXPECT_EQ(CountBells(session.raw_output()), 3u);
  EXPECT_EQ(dir.ReadFile(kFile), StoredStory({Pasted().substr(0, 240)}));
}

TEST(RedirectedLineEntryTest, PasteFromAFileToAStreamShowsTheWholeTypedLine) {
  TempDir dir;
  const RedirectedResult result = RunRedirected(ProgramRedirected(dir, RedirectedPaste()));
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  const std::string pasted = Pasted();
  const std::string typed = pasted.substr(0, 240) + pasted.substr(288);
  // The beeps of the refused groups go out as they sound, before the finished line.
  EXPECT_NE(result.output.find("Historia:\a\a\a" + typed + "\r\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(dir.ReadFile(kFile), StoredStory({pasted.substr(0, 240)}));
}

// A beep is the byte 7 printed, so a stream carries one for each refused group.
TEST(RedirectedLineEntryTest, PasteFromAFileToAStreamBeepsOnceForEachRefusedGroup) {
  TempDir dir;
  const RedirectedResult result = RunRedirected(ProgramRedirected(dir, RedirectedPaste()));
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_EQ(CountBells(result.output), 3u);
}

TEST_F(LineEntryTest, CtrlCBreaksRightAfterTheTypedTextAndAnyKeyEnds) {
  ASSERT_NO_FATAL_FAILURE(OpenEntry());
  for (const char* press : {"a", "b", "c", "d", "e", "f", kHome}) {
    ASSERT_TRUE(session_->SendAndWaitTaken(press));
  }
  ASSERT_TRUE(session_->WaitFor([&] { return session_->Cursor() == CursorPos{3, 10}; }));
  session_->Send("\x03");
  ASSERT_TRUE(WaitForRow(*session_, 3, "Historia:abcdef*Break*"));
  ASSERT_TRUE(WaitForRow(*session_, 4, "Hit any key to return to system"));

  // The prompt pauses first, and a key pressed meanwhile does not count.
  const pid_t pid = session_->pid();
  ASSERT_TRUE(session_->WaitFor([&] { return Pauses(pid) || WaitsForInput(pid); }));
  if (Pauses(pid)) {
    session_->Send("y");
    if (Pauses(pid)) {  // still: the key came before the pause ended
      ASSERT_TRUE(session_->WaitFor([&] { return WaitsForInput(pid); }));
      EXPECT_TRUE(session_->Running()) << "a key typed before the prompt ended the wait";
    }
  }
  // Ctrl-C is a key like any other here, and no signal.
  const ExitStatus status = AnswerKeyPrompt(*session_, "\x03");
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  EXPECT_EQ(session_->RowText(3), "Historia:abcdef*Break*");
  EXPECT_EQ(session_->RowText(4), "Hit any key to return to system");
  EXPECT_EQ(session_->Cursor(), (CursorPos{5, 1}));
  ExpectTerminalHandedBack(*session_);
  EXPECT_EQ(dir_.ReadFile(kFile), "") << "a broken story must not be stored";
}

}  // namespace
}  // namespace fnissare::e2e
