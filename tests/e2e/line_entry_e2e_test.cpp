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

TEST_F(LineEntryTest, PastedTextPastTheLimitKeepsWhatFitsAndBeepsForEachKeyMore) {
  ASSERT_NO_FATAL_FAILURE(OpenEntry());
  const std::string pasted = Pasted();
  ASSERT_TRUE(session_->SendAndWaitTaken(pasted));
  session_->Send("\r");

  // 255 characters after the prompt end in column 24 of row 6; the next prompt comes below.
  ASSERT_TRUE(WaitForEntry(7));
  std::string shown;
  for (int row = 3; row <= 6; ++row) shown += RowCells(*session_, row);
  EXPECT_EQ(shown, "Historia:" + pasted.substr(0, 255) + std::string(56, ' '));
  EXPECT_EQ(session_->bells(), 45);
  EXPECT_EQ(CountBells(session_->raw_output()), 45u);

  ASSERT_NO_FATAL_FAILURE(FinishStory(7, 6));
  EXPECT_EQ(dir_.ReadFile(kFile), StoredStory({pasted.substr(0, 240)}));
}

// Near the limit a paste that arrives in one read goes in as the same keys typed one by one.
TEST_F(LineEntryTest, APasteAtTheLimitGivesWhatTypingGives) {
  struct Case {
    const char* name;
    std::string before_paste;  // typed after the 250 letters, before the paste
    std::string pasted;
    std::string stored;
    int bells;
  };
  const std::string a250(250, 'a');
  const Case cases[] = {
      {"20 letters inserted at the start", std::string(kHome) + kIns, "ABCDEFGHIJKLMNOPQRST",
       "ABCDE" + std::string(235, 'a'), 15},
      {"10 letters added at the end", "", "ABCDEFGHIJ", std::string(240, 'a'), 5},
  };
  ASSERT_NO_FATAL_FAILURE(OpenEntry());
  std::vector<std::string> stored;
  int row = 3;
  int bells = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WaitForEntry(row));
    ASSERT_TRUE(session_->SendAndWaitTaken(a250));
    if (!c.before_paste.empty()) {
      ASSERT_TRUE(session_->SendAndWaitTaken(c.before_paste));
    }
    ASSERT_TRUE(session_->SendAndWaitTaken(c.pasted));
    bells += c.bells;
    EXPECT_TRUE(session_->WaitFor([&] { return session_->bells() == bells; }))
        << session_->bells() << " beeps, want " << bells;
    session_->Send(std::string(kEnd) + "\r");  // the next prompt below the whole line
    stored.push_back(c.stored);
    row += 4;
  }
  ASSERT_NO_FATAL_FAILURE(FinishStory(row, 7 - static_cast<int>(std::size(cases))));
  EXPECT_EQ(dir_.ReadFile(kFile), StoredStory(stored));
  EXPECT_EQ(session_->bells(), bells);
}

// The same 300 bytes read from a file: the first 255 go in, each of the other 45 beeps.
std::string RedirectedPaste() {
  return "61" + Pasted() + "\r" + std::string(6, '\r') + "\r" + "00";
}

TEST(RedirectedLineEntryTest, PasteFromAFileBeepsForEachKeyPastTheLimitOnTheTerminal) {
  TempDir dir;
  dir.WriteFile("keys", RedirectedPaste());
  PtyOptions options = ProgramInTerminal(dir);
  options.stdin_path = dir.PathOf("keys");
  PtySession session(options);
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << session.ScreenDump();
  EXPECT_EQ(session.bells(), 45);
  EXPECT_EQ(CountBells(session.raw_output()), 45u);
  EXPECT_EQ(dir.ReadFile(kFile), StoredStory({Pasted().substr(0, 240)}));
}

TEST(RedirectedLineEntryTest, PasteFromAFileToAStreamShowsTheWholeTypedLine) {
  TempDir dir;
  const RedirectedResult result = RunRedirected(ProgramRedirected(dir, RedirectedPaste()));
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  const std::string typed = Pasted().substr(0, 255);
  // The beeps of the refused keys go out as they sound, before the finished line.
  EXPECT_NE(result.output.find("Historia:" + std::string(45, '\a') + typed + "\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(dir.ReadFile(kFile), StoredStory({Pasted().substr(0, 240)}));
}

// A beep is the byte 7 printed, so a stream carries one for each refused key.
TEST(RedirectedLineEntryTest, PasteFromAFileToAStreamBeepsOnceForEachRefusedKey) {
  TempDir dir;
  const RedirectedResult result = RunRedirected(ProgramRedirected(dir, RedirectedPaste()));
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_EQ(CountBells(result.output), 45u);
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
