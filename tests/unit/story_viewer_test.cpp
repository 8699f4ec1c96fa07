#include "screens/story_viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flow/category_table.h"
#include "flow/menus.h"
#include "runtime/failure_report.h"
#include "scratch_folder.h"
#include "storage/story_record.h"
#include "test_console.h"
#include "watched_console.h"

namespace fnissare {
namespace {

using testing::CharKeys;
using testing::Cp;
using testing::RowAttributes;
using testing::SameRows;
using testing::TrimmedRow;
using testing::WatchedConsole;

// Letters that differ from line to line and record to record, so a shifted or wrong page shows.
std::string RecordBytes(int seed) {
  std::string bytes(kRecordLength, ' ');
  // With seed 0 the record starts a, h, o, as 0, 7 and 14 are taken modulo 26. A row starts 14
  // letters on from the row above, since 80 * 7 is 560, and the next seed moves every letter by
  // one.
  for (int i = 0; i < kRecordLength; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return bytes;
}

// The 80 cells of screen row `row` (3 to 23) that a page shows of its record.
std::string PageRow(const std::string& record, int row) {
  // Row 3 is at byte 0 and row 23 at 1600, the record's last 80 bytes.
  return record.substr((row - 3) * 80, 80);
}

std::string Padded(std::string text, size_t width = kCols) {
  text.resize(width, ' ');
  return text;
}

class StoryViewerTest : public testing::ScratchFolder {
 protected:
  // Gives no value when the viewer came back to its caller, and the ProgramEnd when the run ended
  // inside it.
  std::optional<ProgramEnd> View(WatchedConsole& c, char key) {
    return c.Run([key](Console& console) { StoryViewer(console, *FindCategory(key)); });
  }
};

struct PageCase {
  char key;
  const char* host_name;
  int background;
  const char* header;  // the text after "| "
  // Chosen to make the row 80 columns: for RIM.DAT 2 for "| ", 34 for the text, 43 blanks and the
  // closing bar.
  int blanks;          // the blank run before the closing "|"
  const char* prompt;
};

constexpr PageCase kPages[] = {
    {'1', "DET_DU.DAT", 1, "Läser historier från filen DET_DU.DAT", 40, " Tryck på RETURN"},
    {'2', "FRÄCKISA.DAT", 2, "Läser historier från filen FRÄCKISA.DAT", 38, " Tryck på RETURN"},
    {'3', "DÅLIGA.DAT", 3, "Läser historier från filen DÅLIGA.DAT", 40, " Tryck på RETURN"},
    {'4', "RIM.DAT", 5, "Läser historier från filen RIM.DAT", 43, " Tryck på RETURN"},
    {'5', "FNISSARE.INF", 6, "Information till FNISSARE  version 2.55 av: Gycklarkonungen", 18,
     " Tryck på RETURN för återgång till menyn."},
};

TEST_F(StoryViewerTest, EachCategoryShowsItsPageCellByCell) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(page.host_name);
    const std::string record = RecordBytes(page.key);
    WriteFile(page.host_name, record);
    WatchedConsole c(CharKeys("\r"));
    ASSERT_EQ(View(c, page.key), std::nullopt);
    ASSERT_EQ(c.keys.shots.size(), 1u);
    const TextScreen& shot = c.keys.shots[0];

    const std::string header =
        Cp(std::string("| ") + page.header) + std::string(page.blanks, ' ') + "|";
    ASSERT_EQ(header.size(), 80u);
    // The page has the category's own background, while row 1 has background 3 in every category.
    const std::string own_colours(kCols, static_cast<char>(MakeAttribute(15, page.background)));
    EXPECT_EQ(shot.RowBytes(1), header);
    EXPECT_EQ(RowAttributes(shot, 1), std::string(kCols, static_cast<char>(MakeAttribute(15, 3))));
    EXPECT_EQ(shot.RowBytes(2), std::string(kCols, '\xEE'));
    for (int row = 2; row <= kRows; ++row) EXPECT_EQ(RowAttributes(shot, row), own_colours) << row;
    for (int row = 3; row <= 23; ++row) EXPECT_EQ(shot.RowBytes(row), PageRow(record, row)) << row;
    const std::string prompt = Cp(page.prompt);
    EXPECT_EQ(shot.RowBytes(24), Padded(prompt));
    EXPECT_EQ(shot.RowBytes(25), std::string(kCols, ' '));
    EXPECT_EQ(shot.row(), 24);
    // Columns count from 1 and Cp gives one byte a character, so the 16 characters of the short
    // prompt leave the cursor in column 17.
    EXPECT_EQ(shot.col(), static_cast<int>(prompt.size()) + 1);
    // Left cleared in the category's colour for the menu that follows.
    for (int row = 1; row <= kRows; ++row) {
      EXPECT_EQ(c.screen.RowBytes(row), std::string(kCols, ' ')) << row;
      EXPECT_EQ(RowAttributes(c.screen, row), own_colours) << row;
    }
  }
}

TEST_F(StoryViewerTest, OneRecordIsOnePageAndOneReturnWithTheFileOpenOnlyMeanwhile) {
  const std::string record = RecordBytes(3);
  WriteFile("RIM.DAT", record);
  WatchedConsole c(CharKeys("\r\r"));
  std::vector<int> open_at_waits;
  // Counts at the moment of the wait, as the file is closed again once View has returned.
  c.keys.on_wait = [&] { open_at_waits.push_back(OpenCount("RIM.DAT")); };
  ASSERT_EQ(View(c, '4'), std::nullopt);
  EXPECT_EQ(c.keys.left(), 1u);  // the second RETURN is left for whatever comes next
  EXPECT_EQ(open_at_waits, std::vector<int>{1});
  EXPECT_EQ(OpenCount("RIM.DAT"), 0);
  EXPECT_EQ(ReadFile("RIM.DAT"), record);
  // The page fills rows 1-24 without scrolling; the RETURN on row 24 scrolls it once, and
  // only then is it cleared.
  EXPECT_EQ(c.keys.shots[0].scroll_count(), 0u);
  EXPECT_EQ(c.screen.scroll_count(), 1u);
  EXPECT_EQ(c.screen.clear_count(), 2u);
}

TEST_F(StoryViewerTest, OnlyWholeRecordsAreShown) {
  struct Case {
    size_t length;
    int pages;
  };
  // A record is 1680 bytes, and 1679 and 3359 are one short of a whole number of them. Of 5100
  // bytes 5040 make three pages and the last 60 are not shown.
  const Case cases[] = {{0, 0}, {1679, 0}, {1680, 1}, {1681, 1}, {3359, 1}, {3360, 2}, {5100, 3}};
  std::string bytes;
  for (int r = 0; r < 4; ++r) bytes += RecordBytes(r);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.length);
    const std::string file = bytes.substr(0, test.length);
    WriteFile("DET_DU.DAT", file);
    // One RETURN more than the longest case has pages, so a page too many would show as an extra
    // shot.
    WatchedConsole c(CharKeys("\r\r\r\r"));
    ASSERT_EQ(View(c, '1'), std::nullopt);
    ASSERT_EQ(c.keys.shots.size(), static_cast<size_t>(test.pages));
    for (int page = 0; page < test.pages; ++page) {
      for (int row = 3; row <= 23; ++row) {
        EXPECT_EQ(c.keys.shots[page].RowBytes(row), PageRow(RecordBytes(page), row))
            << "page " << page + 1 << " row " << row;
      }
    }
    EXPECT_EQ(c.screen.clear_count(), 2u * test.pages);
    EXPECT_EQ(ReadFile("DET_DU.DAT"), file);
  }
}

// Whether the keys that turn the pages are there already or each is typed while its page
// waits, every page shows its own record, across the runs the records are read in.
TEST_F(StoryViewerTest, EveryPageShowsItsRecordHoweverTheKeysCome) {
  constexpr int kRecords = 40;
  std::string bytes;
  for (int r = 0; r < kRecords; ++r) bytes += RecordBytes(r);
  WriteFile("DET_DU.DAT", bytes + "part of one more");
  for (const bool typed_live : {false, true}) {
    SCOPED_TRACE(typed_live ? "typed while each page waits" : "typed ahead");
    WatchedConsole c(CharKeys(std::string(kRecords, '\r')));
    c.keys.typed_live = typed_live;
    ASSERT_EQ(View(c, '1'), std::nullopt);
    ASSERT_EQ(c.keys.shots.size(), static_cast<size_t>(kRecords));
    for (int page = 0; page < kRecords; ++page) {
      for (int row = 3; row <= 23; ++row) {
        ASSERT_EQ(c.keys.shots[page].RowBytes(row), PageRow(RecordBytes(page), row))
            << "page " << page + 1 << " row " << row;
      }
    }
  }
}

// The file is cut back to two records, as a copy in place over it does, and another story is
// appended, while the second page waits for the user: the third page shows that story and the
// fourth the zeros its place now reads as.
TEST_F(StoryViewerTest, AStoryWrittenWhileAPageWaitsIsShownOnItsPage) {
  std::string bytes;
  for (int r = 0; r < 4; ++r) bytes += RecordBytes(r);
  WriteFile("DET_DU.DAT", bytes);
  WatchedConsole c(CharKeys("\r\r\r\r"));
  c.keys.typed_live = true;
  int waits = 0;
  c.keys.on_wait = [&] {
    if (++waits != 2) return;
    std::filesystem::resize_file("DET_DU.DAT", 2 * kRecordLength);
    std::ofstream("DET_DU.DAT", std::ios::binary | std::ios::app) << RecordBytes(7);
  };
  ASSERT_EQ(View(c, '1'), std::nullopt);
  ASSERT_EQ(c.keys.shots.size(), 4u);
  const std::string shown[] = {RecordBytes(0), RecordBytes(1), RecordBytes(7),
                               std::string(kRecordLength, '\0')};
  for (int page = 0; page < 4; ++page) {
    for (int row = 3; row <= 23; ++row) {
      EXPECT_EQ(c.keys.shots[page].RowBytes(row), PageRow(shown[page], row))
          << "page " << page + 1 << " row " << row;
    }
  }
}

TEST_F(StoryViewerTest, AMissingFileIsLeftEmptyAndTheMenuComesBackAtOnce) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(page.host_name);
    WatchedConsole c(CharKeys(std::string(1, page.key)));
    const std::optional<ProgramEnd> end = c.Run(RunMenus);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->reason, EndReason::kNone);  // the script ran out at the menu
    ASSERT_EQ(c.keys.shots.size(), 2u);
    // A page that is shown clears the screen twice, so a single clear between the menus tells that
    // none was.
    EXPECT_EQ(c.keys.shots[1].clear_count(), c.keys.shots[0].clear_count() + 1);
    EXPECT_TRUE(SameRows(c.keys.shots[0], 1, c.keys.shots[1], 1, kRows));
    EXPECT_EQ(ReadFile(page.host_name), "");
    EXPECT_EQ(OpenCount(page.host_name), 0);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // Five entries for five categories: each missing file was made, and nothing beside them.
  EXPECT_EQ(names.size(), 5u);
}

TEST_F(StoryViewerTest, InformationPagesInFileOrderEachWithItsOwnPrompt) {
  WriteFile("FNISSARE.INF", RecordBytes(0) + RecordBytes(1) + RecordBytes(2));
  WatchedConsole c(CharKeys("\r\r\r"));
  ASSERT_EQ(View(c, '5'), std::nullopt);
  ASSERT_EQ(c.keys.shots.size(), 3u);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page + 1);
    const TextScreen& shot = c.keys.shots[page];
    EXPECT_EQ(TrimmedRow(shot, 1).substr(0, 30), "| Information till FNISSARE  v");
    EXPECT_EQ(shot.RowBytes(3), PageRow(RecordBytes(page), 3));
    EXPECT_EQ(shot.RowBytes(23), PageRow(RecordBytes(page), 23));
    EXPECT_EQ(TrimmedRow(shot, 24), " Tryck på RETURN för återgång till menyn.");
  }
}

TEST_F(StoryViewerTest, AnswersAtThePrompt) {
  struct Case {
    const char* typed;
    bool accepted;
  };
  const Case cases[] = {{"\r", true},     {"   \r", true},  {"42\r", true}, {"1 000\r", true},
                        {"nej\r", false}, {"1,5\r", false}, {"\"\r", false}};
  const std::string record = RecordBytes(5);
  WriteFile("DET_DU.DAT", record);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.typed);
    // The added RETURN stays unread after an accepted answer; after a refused one it answers the
    // second prompt and lets the viewer go on.
    WatchedConsole c(CharKeys(std::string(test.typed) + "\r"));
    ASSERT_EQ(View(c, '1'), std::nullopt);
    const std::vector<TextScreen>& shots = c.keys.shots;
    if (test.accepted) {
      EXPECT_EQ(c.keys.left(), 1u);
      continue;
    }
    // The page stays, moved up by three rows: the answer, an empty row, "Redo from start";
    // then the prompt again on row 24 with an empty line.
    EXPECT_EQ(c.keys.left(), 0u);
    const TextScreen& again = shots.back();
    EXPECT_EQ(again.clear_count(), shots.front().clear_count());
    // Rows 4 to 23 have become 1 to 20. Row 24 is now row 21 and is checked by itself, since the
    // answer was typed onto it.
    EXPECT_TRUE(SameRows(shots.front(), 4, again, 1, 20));
    EXPECT_EQ(TrimmedRow(again, 21),
              " Tryck på RETURN" + std::string(test.typed, strlen(test.typed) - 1));
    EXPECT_EQ(TrimmedRow(again, 22), "");
    EXPECT_EQ(TrimmedRow(again, 23), "Redo from start");
    EXPECT_EQ(TrimmedRow(again, 24), " Tryck på RETURN");
    EXPECT_EQ(again.col(), 17);
    EXPECT_EQ(c.screen.clear_count(), 2u);
  }
}

TEST_F(StoryViewerTest, BreakAtThePromptEndsTheProgramWithTheFileClosed) {
  for (const Key brk : {Key::Char(3), Key::Named(KeyName::kBreak)}) {
    WriteFile("DET_DU.DAT", RecordBytes(1) + RecordBytes(2));
    std::vector<Key> keys = CharKeys("ab");
    keys.push_back(brk);
    keys.push_back(Key::Char('\r'));  // typed ahead, discarded by the Break
    WatchedConsole c(keys);
    const std::optional<ProgramEnd> end = View(c, '1');
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->reason, EndReason::kBreak);
    // Closed already when View returns, before FinishProgram has printed *Break* after the typed
    // text.
    EXPECT_EQ(OpenCount("DET_DU.DAT"), 0);
    FinishProgram(c.console, *end);
    EXPECT_EQ(TrimmedRow(c.screen, 24), " Tryck på RETURNab*Break*");
    EXPECT_EQ(c.keys.left(), 0u);
    // One wait each for a, b and the Break; the RETURN typed ahead never came to a wait.
    EXPECT_EQ(c.keys.shots.size(), 3u);  // only the first page was shown
  }
}

TEST_F(StoryViewerTest, StoredControlBytesActAsThePrintRulesSay) {
  // Form feed first, so the page goes on from row 1 over the blanked header; then a bell, a
  // tab and a carriage return. The last line ends in a line feed, which the line's own newline
  // follows with an empty row.
  std::string first =
      "\x0C"
      "ab\x07"
      "c\x09"
      "d\x0D"
      "e";
  // Nine bytes and 231 blanks: after the return, e and 79 blanks fill row 2, 80 blanks row 3 and
  // 72 are left for row 4, so the record's next line starts on row 5.
  first.resize(kLineLength, ' ');
  std::string record = first;
  for (int line = 1; line < kLinesPerRecord; ++line) {
    record += std::string(kLineLength, static_cast<char>('A' + line));
  }
  // Takes the place of the G in column 80 of row 22 and moves to row 23; the line's newline then
  // puts the prompt on row 24.
  record.back() = '\x0A';
  WriteFile("DET_DU.DAT", record);
  WatchedConsole c(CharKeys("\r"));
  ASSERT_EQ(View(c, '1'), std::nullopt);
  ASSERT_EQ(c.keys.shots.size(), 1u);
  const TextScreen& shot = c.keys.shots[0];
  EXPECT_EQ(shot.RowBytes(1), Padded("abc     d"));
  EXPECT_EQ(RowAttributes(shot, 1), std::string(kCols, static_cast<char>(MakeAttribute(15, 1))));
  EXPECT_EQ(shot.RowBytes(2), Padded("e"));
  EXPECT_EQ(shot.RowBytes(3), Padded(""));
  EXPECT_EQ(shot.RowBytes(4), Padded(""));  // the rest of line 1 ends in column 72
  for (int row = 5; row <= 21; ++row) {
    // Three rows to a line from row 5: (5 - 2) / 3 is 1, a B, and row 21 gives 6, a G.
    EXPECT_EQ(shot.RowBytes(row), std::string(kCols, static_cast<char>('A' + (row - 2) / 3)))
        << row;
  }
  EXPECT_EQ(shot.RowBytes(22), std::string(kCols - 1, 'G') + " ");
  EXPECT_EQ(TrimmedRow(shot, 23), "");
  EXPECT_EQ(TrimmedRow(shot, 24), " Tryck på RETURN");
  EXPECT_EQ(shot.row(), 24);
  EXPECT_EQ(c.display.bells, 1);
}

}  // namespace
}  // namespace fnissare
