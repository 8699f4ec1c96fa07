#include "runtime/failure_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "flow/menus.h"
#include "runtime/program_end.h"
#include "scratch_folder.h"
#include "test_console.h"
#include "watched_console.h"

namespace fnissare {
namespace {

using testing::CharKeys;
using testing::SameRows;
using testing::TestConsole;
using testing::TrimmedRow;
using testing::WatchedConsole;

constexpr char kPrompt[] = "Hit any key to return to system";

// regex_match must cover the whole row, so any text before or after the report fails. The message
// becomes part of the pattern and must hold no regex special characters; the messages passed here
// have none.
bool IsReport(const std::string& row, const std::string& message) {
  return std::regex_match(
      row, std::regex(message + " in module FNISSARE at address [0-9A-F]{4}:[0-9A-F]{4}"));
}

TEST(FailureMessageTest, EveryNumberInUseHasItsTextAndOthersAreUnprintable) {
  struct Case {
    int number;
    const char* text;
  };
  // The last rows probe the edges: 60 and 77 lie next to known numbers, and -61 shows that the
  // sign is not dropped on the way to "Disk full".
  const Case cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {25, "Device fault"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {0, "Unprintable error"},
      {1, "Unprintable error"},
      {60, "Unprintable error"},
      {77, "Unprintable error"},
      {255, "Unprintable error"},
      {-61, "Unprintable error"},
  };
  for (const Case& test : cases) EXPECT_EQ(FailureMessage(test.number), test.text) << test.number;
}

TEST(FailureReportTest, WhatEachEndWritesAtTheCursor) {
  struct Case {
    const char* name;
    ProgramEnd end;
    std::vector<std::string> rows;  // rows 1-3 afterwards, trimmed
    int row;
    int col;
    size_t keys_left;  // a Break drops the keys typed ahead; nothing waits for a key
  };
  // "typed" leaves the cursor in column 6. A normal end keeps it there, and the seven characters
  // of *Break* move it to 13. A failure first breaks the line, writes its report on row 2 and
  // breaks again, which gives row 3, column 1.
  const Case cases[] = {
      {"normal end", {EndReason::kNone, 0, {}}, {"typed", "", ""}, 1, 6, 1},
      {"failure",
       {EndReason::kFailure, kDiskFull, {0x0001, 0x00A3}},
       {"typed", "Disk full in module FNISSARE at address 0001:00A3", ""},
       3,
       1,
       1},
      {"unknown number",
       {EndReason::kFailure, 99, {0xBEEF, 0x0A0B}},
       {"typed", "Unprintable error in module FNISSARE at address BEEF:0A0B", ""},
       3,
       1,
       1},
      {"break", {EndReason::kBreak, 0, {}}, {"typed*Break*", "", ""}, 1, 13, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TestConsole c(CharKeys("k"));
    c.screen.PutText("typed");
    FinishProgram(c.console, test.end);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(c.Trimmed(row), test.rows[row - 1]) << row;
    EXPECT_EQ(c.screen.row(), test.row);
    EXPECT_EQ(c.screen.col(), test.col);
    EXPECT_EQ(c.keys.left(), test.keys_left);
  }
}

TEST(FailureReportTest, APlaceIsFourHexDigitsAColonAndFourMoreFixedPerCallSite) {
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((FailurePlace{0, 0}.ToString()), "0000:0000");
  EXPECT_EQ((FailurePlace{0x1, 0xA3}.ToString()), "0001:00A3");
  EXPECT_EQ((FailurePlace{0xFFFF, 0xabcd}.ToString()), "FFFF:ABCD");

  std::vector<FailurePlace> places;
  for (int run = 0; run < 2; ++run) {
    for (int site = 0; site < 2; ++site) {
      try {
        // ReportFailure throws, so site 0 never reaches the call below and site 1 reaches only
        // that one. Both pass the same number, which leaves the call site as the only difference
        // between their places.
        if (site == 0) ReportFailure(kDiskFull);
        ReportFailure(kDiskFull);
      } catch (const ProgramEnd& end) {
        places.push_back(end.place);
      }
    }
  }
  // The order is run 0 site 0, run 0 site 1, run 1 site 0, run 1 site 1. Entries 0 and 2 thus
  // share a site, as do 1 and 3. The size is asserted because the lines below index the vector.
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[0], places[2]);
  EXPECT_EQ(places[1], places[3]);
  EXPECT_NE(places[0], places[1]);
}

class FailureReportFileTest : public testing::ScratchFolder {
 protected:
  void SetUp() override {
    // The base goes first, since the relative name made below counts on the folder it sets up.
    testing::ScratchFolder::SetUp();
    // A directory bearing the category's name cannot be opened as a story file.
    ASSERT_EQ(::mkdir("DET_DU.DAT", 0755), 0);
  }

  // Runs the menus on `keys` to the failure and finishes the program as its top level does.
  static ProgramEnd FailWith(WatchedConsole& c) {
    const std::optional<ProgramEnd> end = c.Run(RunMenus);
    // ASSERT_TRUE can't be used in a function that returns a value, so a missing end is recorded
    // here and the next line leaves before it is dereferenced.
    EXPECT_TRUE(end.has_value());
    if (!end) return {};
    EXPECT_EQ(end->reason, EndReason::kFailure);
    EXPECT_EQ(end->number, kPathFileAccessError);
    FinishProgram(c.console, *end);
    return *end;
  }
};

// The cursor waits after " Slå in ditt VAL..." on row 24, so the report's line breaks scroll the
// whole screen.
TEST_F(FailureReportFileTest, UnderTheReadingMenu) {
  for (const bool both_terminal : {true, false}) {
    SCOPED_TRACE(both_terminal ? "terminal" : "redirected");
    WatchedConsole c(CharKeys("1"), both_terminal);
    const ProgramEnd end = FailWith(c);
    // The first shot is the menu as it waited for the key 1, before the failure, and serves as the
    // reference for how far the screen moved.
    const TextScreen& menu = c.keys.shots.front();
    if (both_terminal) {
      ASSERT_EQ(c.keys.shots.size(), 2u);
      const TextScreen& at_prompt = c.keys.shots.back();
      // Rows 3 to 24 of the menu now stand on rows 1 to 22. The report follows on 23, a blank row
      // on 24 and the prompt on 25.
      EXPECT_TRUE(SameRows(menu, 3, at_prompt, 1, 22));  // moved up by two rows
      EXPECT_EQ(TrimmedRow(at_prompt, 22), " Slå in ditt VAL...");
      EXPECT_TRUE(IsReport(TrimmedRow(at_prompt, 23), "Path/File access error"))
          << TrimmedRow(at_prompt, 23);
      EXPECT_EQ(TrimmedRow(at_prompt, 24), "");
      EXPECT_EQ(TrimmedRow(at_prompt, 25), kPrompt);
      // IsReport accepts any address; this ties the one on the screen to the place carried by the
      // ProgramEnd.
      EXPECT_NE(TrimmedRow(at_prompt, 23).find(end.place.ToString()), std::string::npos);
    } else {
      EXPECT_EQ(c.keys.shots.size(), 1u);  // no key prompt: no wait after the menu's
      // Without the prompt the screen scrolls one row less: menu rows 2 to 24 stand on 1 to 23,
      // and the report on 24.
      EXPECT_TRUE(SameRows(menu, 2, c.screen, 1, 23));
      EXPECT_TRUE(IsReport(TrimmedRow(c.screen, 24), "Path/File access error"));
      EXPECT_EQ(TrimmedRow(c.screen, 25), "");
    }
  }
}

// The cursor stands at row 3, column 1 below the header and the separator.
TEST_F(FailureReportFileTest, UnderTheEntryScreen) {
  for (const bool both_terminal : {true, false}) {
    SCOPED_TRACE(both_terminal ? "terminal" : "redirected");
    WatchedConsole c(CharKeys("61"), both_terminal);
    FailWith(c);
    // The keys 6 and 1 account for one shot each, and the terminal's key prompt adds the third.
    ASSERT_EQ(c.keys.shots.size(), both_terminal ? 3u : 2u);
    const TextScreen& shown = both_terminal ? c.keys.shots.back() : c.screen;
    // The header fills the 80 columns: 43 characters of text, 36 spaces and the closing bar.
    EXPECT_EQ(TrimmedRow(shown, 1),
              "| Lägga in nya historier i filen DET_DU.DAT" + std::string(36, ' ') + "|");
    EXPECT_EQ(shown.RowBytes(2), std::string(kCols, '\xEE'));
    // The cursor already stood in column 1, so the line break before the report leaves this row
    // blank.
    EXPECT_EQ(TrimmedRow(shown, 3), "");
    EXPECT_TRUE(IsReport(TrimmedRow(shown, 4), "Path/File access error")) << TrimmedRow(shown, 4);
    EXPECT_EQ(TrimmedRow(shown, 5), "");
    EXPECT_EQ(TrimmedRow(shown, 6), both_terminal ? kPrompt : "");
  }
}

// A medium with no room: the seven lines are typed, the write fails.
TEST_F(FailureReportFileTest, AWriteOnAFullMediumReportsDiskFullBelowTheLines) {
  // The 4 picks another category than the 1 used above, so the directory DET_DU.DAT is not in the
  // way. The first return ends "rad" and the other six leave their lines empty.
  WatchedConsole c(CharKeys("64rad\r\r\r\r\r\r\r"));
  std::optional<ProgramEnd> end;
  {
    // The limit holds for the whole process, so the block lifts it again before the report is
    // written and before the test framework has anything to write.
    testing::FileSizeLimit no_room(0);
    end = c.Run(RunMenus);
  }
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->reason, EndReason::kFailure);
  EXPECT_EQ(end->number, kDiskFull);
  FinishProgram(c.console, *end);
  EXPECT_EQ(TrimmedRow(c.screen, 9), "Historia:");
  EXPECT_EQ(TrimmedRow(c.screen, 10), "");
  EXPECT_TRUE(IsReport(TrimmedRow(c.screen, 11), "Disk full")) << TrimmedRow(c.screen, 11);
  EXPECT_EQ(TrimmedRow(c.screen, 12), "");
  EXPECT_EQ(c.keys.left(), 0u);
}

TEST_F(FailureReportFileTest, TheSameSiteGivesTheSamePlaceAndOtherSitesOthers) {
  WatchedConsole first(CharKeys("1"));
  WatchedConsole second(CharKeys("1"));
  WatchedConsole entry(CharKeys("61"));
  const FailurePlace viewer_place = FailWith(first).place;
  EXPECT_EQ(FailWith(second).place, viewer_place);
  // Both runs fail with the same number, so the place follows the call site and not the kind of
  // error.
  EXPECT_NE(FailWith(entry).place, viewer_place);
}

// The whole run, as the program's top level runs it: keys typed before the key prompt appears
// are dropped, so nothing typed earlier ends the wait, and the run still ends as a failure.
TEST_F(FailureReportFileTest, KeysTypedBeforeTheKeyPromptDoNotEndTheWait) {
  WatchedConsole c(CharKeys("1xyz"), /*both_terminal=*/true);
  const ProgramEnd end = RunProgram(c.console);
  EXPECT_EQ(end.reason, EndReason::kFailure);
  EXPECT_EQ(end.number, kPathFileAccessError);
  ASSERT_EQ(c.keys.got.size(), 2u);
  EXPECT_EQ(c.keys.got[0], Key::Char('1'));
  // With x, y and z dropped, the read at the prompt finds no key. An x here would mean that a key
  // typed ahead had ended the wait.
  EXPECT_EQ(c.keys.got[1], std::nullopt);
  ASSERT_FALSE(c.keys.discards.empty());
  EXPECT_EQ(TrimmedRow(c.keys.discards.back(), 25), kPrompt);  // dropped once it showed
  EXPECT_EQ(c.keys.left(), 0u);
}

// A user who presses two keys as soon as a frame shows the key prompt on the bottom row.
class QuickUser : public testing::RecordingDisplay {
 public:
  explicit QuickUser(ScriptedKeys& keys) : keys_(keys) {}
  void Present(const ScreenImage& screen, CursorView cursor) override {
    RecordingDisplay::Present(screen, cursor);
    if (!pressed && TrimmedRow(screen, 25) == kPrompt) {
      keys_.Push(Key::Char('y'));
      keys_.Push(Key::Char('z'));
      pressed = true;
    }
  }
  bool pressed = false;

 private:
  ScriptedKeys& keys_;
};

// Keys typed before the prompt shows are dropped, and the first one typed once it shows ends the
// wait: it is read, not dropped, and the next one is left alone.
TEST(FailureReportTest, AKeyTypedOnceThePromptShowsEndsTheWait) {
  for (const EndReason reason : {EndReason::kFailure, EndReason::kBreak}) {
    SCOPED_TRACE(reason == EndReason::kBreak ? "Break" : "failure");
    TextScreen screen;
    ScriptedKeys keys(CharKeys("early"));
    QuickUser user(keys);
    Console console(screen, keys, user, true, true);
    screen.MoveCursor(24, 1);
    FinishProgram(console, ProgramEnd{reason, kDiskFull, {}});
    EXPECT_TRUE(user.pressed);
    EXPECT_EQ(keys.left(), 1u) << "the keys typed at the prompt were dropped";
    EXPECT_EQ(TrimmedRow(screen, 24), kPrompt);  // the line break after the key scrolled it
  }
}

}  // namespace
}  // namespace fnissare
