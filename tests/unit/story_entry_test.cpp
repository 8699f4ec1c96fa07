/*
 * Drives the story entry screen, alone and through both menus, with scripted keys, and compares
 * the story file byte for byte with what was typed. One Story value yields both the keys
 * (StoryKeys) and the expected record (Stored), so input and expectation cannot drift apart. The
 * watched console keeps a copy of the screen for the waits for a key, in c.keys.shots, and the
 * tests find a screen by counting the keys typed before it. The scratch folder makes the bare file
 * names land in an empty directory.
 */
#include "screens/story_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flow/category_table.h"
#include "flow/menus.h"
#include "runtime/failure_report.h"
#include "scratch_folder.h"
#include "storage/story_record.h"
#include "sync_seam.h"
#include "test_console.h"
#include "watched_console.h"

namespace fnissare {
namespace {

using testing::CharKeys;
using testing::Cp;
using testing::RowAttributes;
using testing::TrimmedRow;
using testing::WatchedConsole;

using Story = std::array<std::string, kLinesPerRecord>;  // as typed, code page 437

// The keys that type a story and answer "Skriver in.".
std::vector<Key> StoryKeys(const Story& story) {
  // Seven lines, each closed by RETURN, then one RETURN more for the question.
  // BreakAtSkriverInKeepsTheWrittenRecord pops that last key, so it must stay a single key at the
  // very end.
  std::string typed;
  for (const std::string& line : story) typed += line + "\r";
  return CharKeys(typed + "\r");
}

// The record a typed story is stored as: each line cut after 240 bytes, filled with blanks.
std::string Stored(const Story& story) {
  // Seven fields of 240 bytes make the 1680 of a record. An empty line becomes 240 blanks; of a
  // line of 250 bytes the last ten are lost.
  std::string bytes;
  for (const std::string& line : story) {
    std::string field = line.substr(0, kLineLength);
    field.resize(kLineLength, ' ');
    bytes += field;
  }
  return bytes;
}

std::string Pattern(size_t length, int seed) {
  // 13 is odd, so the values repeat only after 256 bytes, and bytes one record apart differ too:
  // 1680 * 13 % 256 is 80. A record that is shifted, swapped or cut therefore fails a comparison.
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 13 + seed) % 256);
  return bytes;
}

std::vector<Key> Join(std::vector<std::vector<Key>> parts) {
  std::vector<Key> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

std::vector<std::string> FolderNames() {
  // The order of a directory listing is unspecified, so callers compare with a list of one name or
  // none.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class StoryEntryTest : public testing::ScratchFolder {};

TEST_F(StoryEntryTest, TheTypedStoryIsAppendedAfterTheWholeRecords) {
  std::string long_line;
  for (int i = 0; i < 250; ++i) long_line += static_cast<char>('0' + i % 10);
  const Story empty{};
  // The lengths lie around the record borders. With 1679 bytes there is no whole record and the
  // story replaces them; with 1681 the one byte after the first record is overwritten; with 3360
  // nothing is lost.
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: the file is missing
    Story story;
  };
  const Case cases[] = {
      {"seven empty lines into a missing file", std::nullopt, empty},
      {"250 characters kept as 240", "", {long_line, "b", "c", "d", "e", "f", "g"}},
      {"blanks, commas and quotes as typed",
       std::nullopt,
       {"   inledande blanka", "komma, komma ,", "\"citat\" och 'enkla'", " \" , \" ", "", "   ",
        Cp("Får jag låna Örjans äpple?")}},
      {"over a partial first record", Pattern(1679, 1), {"ny", "", "", "", "", "", "sist"}},
      {"after a partial record", Pattern(1681, 2), {"tva", "", "", "", "", "", ""}},
      {"after two whole records", Pattern(3360, 3), {"tre", "", "", "", "", "", ""}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove("DET_DU.DAT");
    if (test.before) WriteFile("DET_DU.DAT", *test.before);
    // Integer division drops the partial record: 1681 / 1680 * 1680 is 1680, while 1679 gives 0.
    const std::string kept =
        test.before.value_or("").substr(0, test.before.value_or("").size() / 1680 * 1680);
    const std::string after = kept + Stored(test.story);

    WatchedConsole c(StoryKeys(test.story));
    std::vector<std::optional<std::string>> files_at_waits;
    std::vector<int> open_at_waits;
    // Runs while the screen waits for a key, so both vectors get one entry per wait, and the last
    // entry belongs to "Skriver in.".
    c.keys.on_wait = [&] {
      files_at_waits.push_back(ReadFile("DET_DU.DAT"));
      open_at_waits.push_back(OpenCount("DET_DU.DAT"));
    };
    // No ProgramEnd means that the screen returned to its caller instead of ending the program.
    ASSERT_EQ(c.Run([](Console& console) { StoryEntry(console, *FindCategory('1')); }),
              std::nullopt);
    EXPECT_EQ(c.keys.left(), 0u);
    EXPECT_EQ(ReadFile("DET_DU.DAT"), after);
    // Nothing reaches the file before the seventh line; the record is there when "Skriver in."
    // asks, and the file stays open until it is answered.
    ASSERT_FALSE(files_at_waits.empty());
    // The last wait is left out, as the record is in the file by then. ReadFile gives none for a
    // missing file, which is not equal to "", so the missing-file cases also demand that the file
    // is created before the first key is read.
    for (size_t i = 0; i + 1 < files_at_waits.size(); ++i) {
      ASSERT_EQ(files_at_waits[i], test.before.value_or("")) << "wait " << i;
    }
    EXPECT_EQ(files_at_waits.back(), after);
    EXPECT_EQ(open_at_waits, std::vector<int>(open_at_waits.size(), 1));
    EXPECT_EQ(OpenCount("DET_DU.DAT"), 0);
  }
}

// "Skriver in." promises a story that a crash or a power cut keeps: the story file is synced
// once it holds the whole record, and before the promise is shown.
TEST_F(StoryEntryTest, TheStoryIsSyncedBeforeItIsSaidToBeWritten) {
  // Searches the whole screen, so the check does not depend on the row where the question appears.
  const auto Promises = [](const TextScreen& screen) {
    for (int row = 1; row <= kRows; ++row) {
      if (TrimmedRow(screen, row).find("Skriver in.") != std::string::npos) return true;
    }
    return false;
  };
  const Story story{"synkad", "", "", "", "", "", "sist"};
  WriteFile("DET_DU.DAT", Pattern(1680, 4));
  const std::string after = Pattern(1680, 4) + Stored(story);
  WatchedConsole c(StoryKeys(story));
  struct Sync {
    std::string held;  // what the file held when it was synced
    bool promised;     // "Skriver in." already on the screen
  };
  std::vector<Sync> syncs;
  testing::WatchSyncs([&](int fd) {
    struct stat synced {};
    struct stat named {};
    // Compares inode and device, as a descriptor carries no name. Syncs of anything else, such as
    // a directory, are passed over and do not count against the single sync expected below.
    if (::fstat(fd, &synced) != 0 || ::stat("DET_DU.DAT", &named) != 0 ||
        synced.st_ino != named.st_ino || synced.st_dev != named.st_dev) {
      return;
    }
    // pread leaves the descriptor's own position alone, so looking does not disturb the code under
    // test. A failed read returns -1, which max turns into an empty string rather than a huge
    // size.
    std::string held(static_cast<size_t>(synced.st_size), '\0');
    held.resize(
        static_cast<size_t>(std::max<ssize_t>(0, ::pread(fd, held.data(), held.size(), 0))));
    syncs.push_back({held, Promises(c.screen)});
  });
  const auto end = c.Run([](Console& console) { StoryEntry(console, *FindCategory('1')); });
  // The hook refers to locals of this test, so it is taken away before the first ASSERT that could
  // return early.
  testing::WatchSyncs(nullptr);
  ASSERT_EQ(end, std::nullopt);
  ASSERT_EQ(syncs.size(), 1u) << "one sync of the story file, after its one write";
  EXPECT_EQ(syncs[0].held, after);
  EXPECT_FALSE(syncs[0].promised);
  ASSERT_FALSE(c.keys.shots.empty());
  EXPECT_TRUE(Promises(c.keys.shots.back()));
}

// The headers are written out rather than built from host_name, because they differ: under key 3
// the adding header has DALIGA.DAT and the reading header DÅLIGA.DAT. The blanks bring the adding
// header to 80 columns; for key 1 that is 2 + 41 + 36 + 1.
struct CategoryCase {
  char key;
  const char* host_name;
  int background;
  const char* adding_header;
  int blanks;  // before the closing "|"
  const char* reading_header;
};

constexpr CategoryCase kCategories[] = {
    {'1', "DET_DU.DAT", 1, "Lägga in nya historier i filen DET_DU.DAT", 36,
     "Läser historier från filen DET_DU.DAT"},
    {'2', "FRÄCKISA.DAT", 2, "Lägga in nya historier i filen FRÄCKISA.DAT", 34,
     "Läser historier från filen FRÄCKISA.DAT"},
    {'3', "DÅLIGA.DAT", 3, "Lägga in nya historier i filen DALIGA.DAT", 36,
     "Läser historier från filen DÅLIGA.DAT"},
    {'4', "RIM.DAT", 5, "Lägga in nya historier i filen RIM.DAT", 39,
     "Läser historier från filen RIM.DAT"},
};

// Through both menus: add a story under a key, go back, read that key, see it as the last page.
TEST_F(StoryEntryTest, AStoryAddedUnderAKeyIsReadBackLastUnderTheSameKey) {
  for (const CategoryCase& category : kCategories) {
    SCOPED_TRACE(category.host_name);
    std::string old_record(kRecordLength, ' ');
    for (int i = 0; i < kRecordLength; ++i) old_record[i] = static_cast<char>('a' + i % 26);
    WriteFile(category.host_name, old_record);
    const Story story{Cp("Det var en gång en älg"), "som hette", Cp("Åke"), "", "och", "", "slut"};
    const std::string key(1, category.key);
    // "6" opens the adding menu and the key picks the category. After the story, "0" goes back to
    // the reading menu, the same key opens the viewer, and two RETURNs leave its two pages.
    WatchedConsole c(Join({CharKeys("6" + key), StoryKeys(story), CharKeys("0" + key + "\r\r")}));
    const std::optional<ProgramEnd> end = c.Run(RunMenus);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->reason, EndReason::kNone);  // the script ran out at the reading menu
    EXPECT_EQ(ReadFile(category.host_name), old_record + Stored(story));
    // Also shows that the file got its UTF-8 name and that no helper file stayed behind.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{category.host_name});

    // Shot 0 is the reading menu and shot 1 the adding menu, as each was waiting for its key; the
    // entry screen first waits at shot 2.
    const std::vector<TextScreen>& shots = c.keys.shots;
    // The entry screen as its first line waits: header, separator, the prompt on row 3.
    const TextScreen& entry = shots[2];
    const std::string header =
        Cp(std::string("| ") + category.adding_header) + std::string(category.blanks, ' ') + "|";
    ASSERT_EQ(header.size(), 80u);
    EXPECT_EQ(entry.RowBytes(1), header);
    EXPECT_EQ(RowAttributes(entry, 1), std::string(kCols, static_cast<char>(MakeAttribute(15, 3))));
    EXPECT_EQ(entry.RowBytes(2), std::string(kCols, '\xEE'));
    const std::string own(kCols, static_cast<char>(MakeAttribute(15, category.background)));
    for (int row = 2; row <= kRows; ++row) EXPECT_EQ(RowAttributes(entry, row), own) << row;
    EXPECT_EQ(TrimmedRow(entry, 3), "Historia:");
    EXPECT_EQ(entry.row(), 3);
    EXPECT_EQ(entry.col(), 10);

    // The "Skriver in." wait: seven prompts with their lines, an empty row, the prompt.
    size_t typed_keys = 0;
    // One wait per character and one per RETURN: this story has 41 characters in code page 437 and
    // 7 RETURNs, so "Skriver in." waits at shot 2 + 48.
    for (const std::string& line : story) typed_keys += line.size() + 1;
    const TextScreen& written = shots[2 + typed_keys];
    for (int i = 0; i < kLinesPerRecord; ++i) {
      EXPECT_EQ(written.RowBytes(3 + i),
                "Historia:" + story[i] + std::string(71 - story[i].size(), ' '));
    }
    EXPECT_EQ(TrimmedRow(written, 10), "");
    EXPECT_EQ(TrimmedRow(written, 11), "Skriver in.");
    EXPECT_EQ(written.col(), 12);

    // The viewer's two pages; the new story is the second.
    ASSERT_EQ(shots.size(), 2 + typed_keys + 1 + 2 + 2 + 1);
    // The final shot is the reading menu, where the script ran out. The second page comes just
    // before it and the first page one earlier.
    const TextScreen& last_page = shots[shots.size() - 2];
    std::string reading_header = Cp(std::string("| ") + category.reading_header);
    reading_header.resize(kCols - 1, ' ');
    EXPECT_EQ(last_page.RowBytes(1), reading_header + "|");
    for (int i = 0; i < kLinesPerRecord; ++i) {
      // A line of 240 bytes takes three rows of 80, so line i starts on row 3 + 3 * i; the first
      // of its rows is compared.
      EXPECT_EQ(last_page.RowBytes(3 + 3 * i), Stored(story).substr(i * kLineLength, kCols)) << i;
    }
    EXPECT_EQ(shots[shots.size() - 3].RowBytes(3), old_record.substr(0, kCols));
    // The next category expects to find its own file alone in the folder.
    std::filesystem::remove(category.host_name);
  }
}

TEST_F(StoryEntryTest, TwoStoriesOneAfterTheOtherAreTheLastTwoInOrder) {
  const std::string old_record = Pattern(kRecordLength, 9);
  WriteFile("FRÄCKISA.DAT", old_record);
  const Story first{"forsta", "", "", "", "", "", "1"};
  const Story second{"andra", "", "", "", "", "", "2"};
  // The adding menu is back after the first story, so "2" alone starts the second one, without
  // another "6".
  WatchedConsole c(
      Join({CharKeys("62"), StoryKeys(first), CharKeys("2"), StoryKeys(second), CharKeys("00")}));
  const std::optional<ProgramEnd> end = c.Run(RunMenus);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->reason, EndReason::kNone);
  EXPECT_EQ(c.keys.left(), 0u);  // the second "0" reached the reading menu and ended the run
  EXPECT_EQ(ReadFile("FRÄCKISA.DAT"), old_record + Stored(first) + Stored(second));
}

TEST_F(StoryEntryTest, BreakWhileTypingTheThirdLineWritesNoRecord) {
  struct Case {
    Key brk;
    std::optional<std::string> before;
  };
  // Break comes both as character 3 and as a named key. The file of 1681 bytes must keep even its
  // odd last byte, since nothing is cut off before a record is written.
  const Case cases[] = {{Key::Char(3), std::nullopt},
                        {Key::Named(KeyName::kBreak), Pattern(1681, 4)}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.before ? "existing file" : "missing file");
    std::filesystem::remove("DET_DU.DAT");
    if (test.before) WriteFile("DET_DU.DAT", *test.before);
    WatchedConsole c(Join({CharKeys("61ett\rtva\rtre"), {test.brk}, CharKeys("x\r")}),
                     /*both_terminal=*/true);
    const std::optional<ProgramEnd> end = c.Run(RunMenus);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->reason, EndReason::kBreak);
    EXPECT_EQ(OpenCount("DET_DU.DAT"), 0);
    FinishProgram(c.console, *end);
    // Where the key prompt waits: the typed text, "*Break*" right after it, the prompt below.
    const TextScreen& prompt = c.keys.shots.back();
    EXPECT_EQ(TrimmedRow(prompt, 3), "Historia:ett");
    EXPECT_EQ(TrimmedRow(prompt, 4), "Historia:tva");
    EXPECT_EQ(TrimmedRow(prompt, 5), "Historia:tre*Break*");
    EXPECT_EQ(TrimmedRow(prompt, 6), "Hit any key to return to system");
    EXPECT_EQ(c.keys.got.back(), std::nullopt);  // the keys typed after the Break were dropped
    // A missing file is expected as "", not as none: opening the entry screen has already created
    // it.
    EXPECT_EQ(ReadFile("DET_DU.DAT"), test.before.value_or(""));
  }
}

TEST_F(StoryEntryTest, BreakAtSkriverInKeepsTheWrittenRecord) {
  const Story story{"kvar", "", "", "", "", "", Cp("ändå")};
  std::vector<Key> keys = Join({CharKeys("64"), StoryKeys(story)});
  // The script ends with "j" and a Break in place of the answer. The record was written before the
  // question, so the Break cannot take it back.
  keys.pop_back();  // no RETURN for "Skriver in."
  keys.push_back(Key::Char('j'));
  keys.push_back(Key::Char(3));
  WatchedConsole c(keys);
  const std::optional<ProgramEnd> end = c.Run(RunMenus);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->reason, EndReason::kBreak);
  FinishProgram(c.console, *end);
  EXPECT_EQ(TrimmedRow(c.screen, 11), "Skriver in.j*Break*");
  EXPECT_EQ(ReadFile("RIM.DAT"), Stored(story));
  EXPECT_EQ(OpenCount("RIM.DAT"), 0);
}

TEST_F(StoryEntryTest, TheAddingMenuIgnoresFiveAndSix) {
  WatchedConsole c(CharKeys("6567"));
  const std::optional<ProgramEnd> end = c.Run(RunMenus);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->reason, EndReason::kNone);
  const std::vector<TextScreen>& shots = c.keys.shots;
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(TrimmedRow(shots[1], 3), " MENY för att lägga in nya historier");
  // Shots 2 to 4 follow the keys 5, 6 and 7. An equal clear_count shows that the menu was not even
  // redrawn for them.
  for (size_t i = 2; i < shots.size(); ++i) {
    EXPECT_TRUE(testing::SameRows(shots[1], 1, shots[i], 1, kRows)) << i;
    EXPECT_EQ(shots[i].clear_count(), shots[1].clear_count()) << i;
  }
  EXPECT_EQ(FolderNames(), std::vector<std::string>{});  // no file was opened
}

}  // namespace
}  // namespace fnissare
