/*
 * Drives the menus with scripted key presses and checks the text, colours and print position they
 * leave on a recorded screen. A test builds its key list, runs it through Menus and then reads the
 * console's recordings. A snapshot is taken at each wait for a key, including the last one that
 * finds the script used up, so a script read to its end leaves one snapshot more than it has keys.
 * The later tests also put story files in a scratch folder and follow the category keys into the
 * pages and entry screens and back.
 */
#include "flow/menus.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "expected_menus.h"
#include "flow/category_table.h"
#include "scratch_folder.h"
#include "screens/header_line.h"
#include "storage/story_record.h"
#include "terminal/key.h"
#include "test_console.h"
#include "watched_console.h"

namespace fnissare {
namespace {

using testing::CharKeys;
using testing::Cp;
using testing::SameRows;
using testing::TrimmedRow;
using testing::WatchedConsole;

// Rows 1-25 of a menu as code page 437 bytes, without the blanks the clear left.
std::vector<std::string> InCodePage437(const expected::MenuRows& rows) {
  std::vector<std::string> bytes;
  for (const std::string& row : rows) bytes.push_back(Cp(row));
  return bytes;
}

std::vector<std::string> ReadingMenuRows() { return InCodePage437(expected::ReadingMenuRows()); }
std::vector<std::string> AddingMenuRows() { return InCodePage437(expected::AddingMenuRows()); }

// Each row's text in white on red (the header white on cyan), the rest of the screen blank
// on red, and the print position right after the prompt.
void ExpectMenu(const TextScreen& s, const std::vector<std::string>& rows) {
  // Stops a list of the wrong length before rows[r - 1] can read past its end. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  for (int r = 1; r <= kRows; ++r) {
    const std::string& text = rows[r - 1];
    std::string padded = text;
    // The expected rows carry no trailing blanks, while RowBytes is compared over the full width.
    padded.resize(kCols, ' ');
    ASSERT_EQ(s.RowBytes(r), padded) << "row " << r;
    for (int c = 1; c <= kCols; ++c) {
      const Attribute a = s.At(r, c).attr;
      if (r == 1) {
        ASSERT_EQ(a, MakeAttribute(15, 3)) << r << "," << c;
      } else if (c <= static_cast<int>(text.size())) {
        ASSERT_EQ(a, MakeAttribute(15, 4)) << r << "," << c;
      } else {
        // The foreground is left open here because the blanks keep the colour of the clear, which
        // is 14 in the reading menu and 15 in the adding menu.
        ASSERT_EQ(Background(a), 4) << r << "," << c;
        ASSERT_FALSE(Blinks(a)) << r << "," << c;
      }
    }
  }
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 20);
  EXPECT_EQ(s.foreground(), 15);
  EXPECT_EQ(s.background(), 4);
}

// The print position counts too, so a key that only moved it would be noticed. The colours set for
// later printing are not compared.
bool SameScreen(const TextScreen& a, const TextScreen& b) {
  return SameRows(a, 1, b, 1, kRows) && a.row() == b.row() && a.col() == b.col();
}

std::optional<ProgramEnd> Menus(WatchedConsole& c) {
  return c.Run([](Console& console) { RunMenus(console); });
}

// Holds both for a script that runs out and for the farewell, so a test that must tell them apart
// also looks at keys.left() and the number of snapshots.
void ExpectQuietEnd(const std::optional<ProgramEnd>& end) {
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->reason, EndReason::kNone);
}

TEST(MenusTest, ReadingMenuCellByCell) {
  WatchedConsole c;
  ExpectQuietEnd(Menus(c));
  ExpectMenu(c.screen, ReadingMenuRows());
  // The cleared screen was yellow on red.
  EXPECT_EQ(c.screen.At(25, 1).attr, MakeAttribute(14, 4));
  // This is the cell right after the prompt; it still has the colour of the clear, so nothing was
  // printed there.
  EXPECT_EQ(c.screen.At(24, 20).attr, MakeAttribute(14, 4));
  EXPECT_EQ(c.screen.clear_count(), 1u);
  // No key was scripted, yet the wait itself is recorded.
  ASSERT_EQ(c.keys.shots.size(), 1u);
  EXPECT_TRUE(SameScreen(c.keys.shots[0], c.screen));
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(c.display.cursors.empty());
  for (const CursorView& cursor : c.display.cursors) EXPECT_FALSE(cursor.visible);
}

TEST(MenusTest, AddingMenuCellByCell) {
  WatchedConsole c(CharKeys("6"));
  ExpectQuietEnd(Menus(c));
  ExpectMenu(c.screen, AddingMenuRows());
  // The adding menu clears to white on red, unlike the yellow on red of the reading menu.
  EXPECT_EQ(c.screen.At(25, 1).attr, MakeAttribute(15, 4));
  EXPECT_EQ(c.screen.At(23, 1).attr, MakeAttribute(15, 4));
  EXPECT_EQ(c.screen.clear_count(), 2u);
  for (const CursorView& cursor : c.display.cursors) EXPECT_FALSE(cursor.visible);
}

// Keys no menu takes: characters outside the set, and keys without one (they read as 0).
std::vector<Key> IgnoredKeys() {
  std::vector<Key> keys = CharKeys("79a8 #Z");
  for (uint8_t code : {7, 9, 13, 27, 3, 10, 8, 253, 255, 1}) keys.push_back(Key::Char(code));
  for (KeyName name : {KeyName::kF1, KeyName::kF10, KeyName::kUp, KeyName::kLeft, KeyName::kHome,
                       KeyName::kPageDown, KeyName::kDelete, KeyName::kBreak, KeyName::kShiftTab,
                       KeyName::kUnknown}) {
    keys.push_back(Key::Named(name));
  }
  keys.push_back(Key::Named(KeyName::kRight, kCtrl));
  // With Alt held, the digits that do switch menus must not count as the plain ones.
  keys.push_back(Key::Alt('6'));
  keys.push_back(Key::Alt('0'));
  return keys;
}

TEST(MenusTest, IgnoredKeysChangeNothingInTheReadingMenu) {
  const std::vector<Key> keys = IgnoredKeys();
  WatchedConsole c(keys);
  ExpectQuietEnd(Menus(c));
  EXPECT_EQ(c.keys.left(), 0u);
  ASSERT_EQ(c.keys.shots.size(), keys.size() + 1);
  for (const TextScreen& shot : c.keys.shots) EXPECT_TRUE(SameScreen(shot, c.keys.shots[0]));
  ExpectMenu(c.screen, ReadingMenuRows());
  EXPECT_EQ(c.screen.clear_count(), 1u);
  EXPECT_EQ(c.display.bells, 0);
  for (const CursorView& cursor : c.display.cursors) EXPECT_FALSE(cursor.visible);
}

TEST(MenusTest, IgnoredKeysChangeNothingInTheAddingMenu) {
  std::vector<Key> keys = CharKeys("6");
  // 5 opens a category only from the reading menu, and 6 must not draw the adding menu a second
  // time.
  for (const Key& key : CharKeys("56789")) keys.push_back(key);
  for (const Key& key : IgnoredKeys()) keys.push_back(key);
  WatchedConsole c(keys);
  ExpectQuietEnd(Menus(c));
  EXPECT_EQ(c.keys.left(), 0u);
  ASSERT_EQ(c.keys.shots.size(), keys.size() + 1);
  // Snapshot 0 is the reading menu and snapshot 1 the adding menu after the 6, which is what the
  // later ones must equal.
  for (size_t i = 2; i < c.keys.shots.size(); ++i) {
    EXPECT_TRUE(SameScreen(c.keys.shots[i], c.keys.shots[1])) << i;
  }
  ExpectMenu(c.screen, AddingMenuRows());
  EXPECT_EQ(c.screen.clear_count(), 2u);
}

TEST(MenusTest, ZeroInTheAddingMenuLeadsBackToTheReadingMenu) {
  WatchedConsole c(CharKeys("60a606"));
  ExpectQuietEnd(Menus(c));
  ASSERT_EQ(c.keys.shots.size(), 7u);
  ExpectMenu(c.keys.shots[0], ReadingMenuRows());
  ExpectMenu(c.keys.shots[1], AddingMenuRows());
  ExpectMenu(c.keys.shots[2], ReadingMenuRows());
  ExpectMenu(c.keys.shots[3], ReadingMenuRows());
  ExpectMenu(c.keys.shots[4], AddingMenuRows());
  ExpectMenu(c.keys.shots[5], ReadingMenuRows());
  ExpectMenu(c.screen, AddingMenuRows());
  // The first drawing and five switches make six clears; the ignored "a" adds none.
  EXPECT_EQ(c.screen.clear_count(), 6u);
}

TEST(MenusTest, ZeroInTheReadingMenuSaysFarewellAndEnds) {
  // The x is ignored and the 0 ends the run, so there are two waits and the 6 stays unread.
  WatchedConsole c(CharKeys("x06"));
  const std::optional<ProgramEnd> end = Menus(c);
  ExpectQuietEnd(end);
  EXPECT_EQ(c.keys.left(), 1u) << "nothing is read after the farewell";
  EXPECT_EQ(c.keys.shots.size(), 2u);
  for (int r = 1; r <= kRows; ++r) {
    for (int col = 1; col <= kCols; ++col) {
      ASSERT_EQ(c.screen.At(r, col), (Cell{' ', MakeAttribute(7, 0)})) << r << "," << col;
    }
  }
  EXPECT_EQ(c.screen.row(), 1);
  EXPECT_EQ(c.screen.col(), 1);
  EXPECT_EQ(c.screen.clear_count(), 3u) << "menu, farewell, last clear";
}

class MenuDispatchTest : public testing::ScratchFolder {};

// The categories in the order the reading menu lists them.
struct CategoryFile {
  char key;
  const char* host_name;
  bool takes_stories;  // offered in the adding menu
};
constexpr CategoryFile kFiles[] = {{'1', "DET_DU.DAT", true},
                                   {'2', "FRÄCKISA.DAT", true},
                                   {'3', "DÅLIGA.DAT", true},
                                   {'4', "RIM.DAT", true},
                                   {'5', "FNISSARE.INF", false}};

Key KeyOf(const CategoryFile& file) { return Key::Char(static_cast<uint8_t>(file.key)); }

TEST_F(MenuDispatchTest, AnEmptyCategoryRedrawsTheReadingMenuAtOnce) {
  std::vector<Key> keys;
  for (const CategoryFile& file : kFiles) keys.push_back(KeyOf(file));
  WatchedConsole c(keys);
  ExpectQuietEnd(Menus(c));
  ASSERT_EQ(c.keys.shots.size(), keys.size() + 1);
  for (const TextScreen& shot : c.keys.shots) ExpectMenu(shot, ReadingMenuRows());
  // One clear for each drawing of the menu: with five keys, six. An empty category gets no screen
  // of its own.
  EXPECT_EQ(c.screen.clear_count(), keys.size() + 1);
  for (const CategoryFile& file : kFiles) {
    // A file that does not exist reads as nullopt, so equality with "" also proves that the file
    // is there.
    EXPECT_EQ(ReadFile(file.host_name), "") << file.host_name << " is created empty";
  }
}

TEST_F(MenuDispatchTest, EachReadingKeyShowsItsOwnCategory) {
  for (const CategoryFile& file : kFiles) {
    std::string record(kRecordLength, ' ');
    // The new text is 9 + 1 + 2 = 12 characters long, the same as the part it replaces, so the
    // record keeps its length.
    record.replace(0, 12, std::string("story of ") + file.key + "..");
    WriteFile(file.host_name, record);
  }
  std::vector<Key> keys;
  for (const CategoryFile& file : kFiles) {
    keys.push_back(KeyOf(file));
    keys.push_back(Key::Char(13));  // RETURN at the page's prompt
  }
  WatchedConsole c(keys);
  ExpectQuietEnd(Menus(c));
  ASSERT_EQ(c.keys.shots.size(), 2 * std::size(kFiles) + 1);
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    SCOPED_TRACE(kFiles[i].key);
    const Category& category = *FindCategory(kFiles[i].key);
    ExpectMenu(c.keys.shots[2 * i], ReadingMenuRows());
    // Each category uses two keys, so snapshot 2 * i is the menu before its digit and 2 * i + 1
    // the page waiting for RETURN.
    const TextScreen& page = c.keys.shots[2 * i + 1];
    EXPECT_EQ(page.RowBytes(1), HeaderLine(category.reading_header));
    EXPECT_EQ(Background(page.At(2, 1).attr), category.background);
    EXPECT_EQ(TrimmedRow(page, 3), std::string("story of ") + kFiles[i].key + "..");
  }
  ExpectMenu(c.screen, ReadingMenuRows());
}

TEST_F(MenuDispatchTest, EachAddingKeyOpensItsEntryScreenAndComesBack) {
  std::vector<CategoryFile> taking;
  for (const CategoryFile& file : kFiles) {
    // Only these categories are walked, since the check below dereferences adding_header.
    if (file.takes_stories) taking.push_back(file);
  }
  std::vector<Key> keys = CharKeys("6");
  for (const CategoryFile& file : taking) {
    keys.push_back(KeyOf(file));
    for (int i = 0; i < kLinesPerRecord + 1; ++i) keys.push_back(Key::Char(13));
  }
  WatchedConsole c(keys);
  ExpectQuietEnd(Menus(c));
  constexpr size_t kWaitsPerEntry = kLinesPerRecord + 1;
  // The 2 stands for the first reading menu and the first adding menu. Each category then adds its
  // entry waits and one wait back in the adding menu.
  ASSERT_EQ(c.keys.shots.size(), 2 + taking.size() * (kWaitsPerEntry + 1));
  ExpectMenu(c.keys.shots[1], AddingMenuRows());
  for (size_t i = 0; i < taking.size(); ++i) {
    SCOPED_TRACE(taking[i].key);
    const Category& category = *FindCategory(taking[i].key);
    // For i = 0 this is snapshot 2, the first wait after the 6 and the category key.
    const TextScreen& entry = c.keys.shots[2 + i * (kWaitsPerEntry + 1)];
    EXPECT_EQ(entry.RowBytes(1), HeaderLine(*category.adding_header));
    EXPECT_EQ(Background(entry.At(2, 1).attr), category.background);
    ExpectMenu(c.keys.shots[2 + i * (kWaitsPerEntry + 1) + kWaitsPerEntry], AddingMenuRows());
    // Pressing RETURN on every line still stores one full record, all blanks.
    EXPECT_EQ(ReadFile(taking[i].host_name), std::string(kRecordLength, ' '));
  }
  EXPECT_EQ(ReadFile("DALIGA.DAT"), std::nullopt) << "the header's spelling names no file";
}

}  // namespace
}  // namespace fnissare
